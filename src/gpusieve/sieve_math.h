// The modular arithmetic of the GPU sieve kernels, for host and device alike so that tests can
// hold it against GMP: the per-exponent value of a sieving prime, the bit to clear of a pass,
// and remainders by a stored reciprocal.
//
// For a prime q, the candidate k_min + t*CLASS_MODULUS has q | 2*p*k + 1 exactly when
//   t = (2*p*k_min + 1) * w  (mod q),   w = -(2*p*CLASS_MODULUS)^-1 mod q,
// so CalcModularInverses stores w once per exponent and CalcBitToClear needs two products
// modulo q per pass. This needs q not to divide p: every exponent the GPU sieve handles is a
// prime above every sieving prime.
#pragma once

#include "gpu/device.h"
#include "params.h"

#define GSV_HD __host__ __device__ __forceinline__

namespace gpusieve {

// x with a*x = 1 (mod q), for a prime q < 2^31 and 0 < a < q; 0 when a is 0.
GSV_HD unsigned int mod_inverse(unsigned int a, unsigned int q) {
  // Extended Euclid on (q, a), keeping only the coefficient of a: r_i = s_i * a (mod q).
  int r0 = static_cast<int>(q), r1 = static_cast<int>(a);
  int s0 = 0, s1 = 1;
  while (r1 != 0) {
    const int quo = r0 / r1;
    const int r2 = r0 - quo * r1;
    r0 = r1;
    r1 = r2;
    const int s2 = s0 - quo * s1;
    s0 = s1;
    s1 = s2;
  }
  if (r0 != 1) return 0;
  return static_cast<unsigned int>(s0 < 0 ? s0 + static_cast<int>(q) : s0);
}

// w = -(2*exponent*CLASS_MODULUS)^-1 mod q.
GSV_HD unsigned int exponent_value(unsigned int exponent, unsigned int q) {
  const unsigned long long a = 2ull * (exponent % q) * (CLASS_MODULUS % q) % q;
  const unsigned int inv = mod_inverse(static_cast<unsigned int>(a), q);
  return inv == 0 ? 0 : q - inv;
}

// The least t >= 0 with q | 2*exponent*(k_min + t*CLASS_MODULUS) + 1, from w above.
GSV_HD unsigned int bit_to_clear(unsigned int exponent, unsigned long long k_min, unsigned int q,
                                 unsigned int w) {
  // Every factor is below 2^24 * 2^24 * 2, so 64-bit products do not overflow.
  const unsigned long long f = (2ull * (exponent % q) * (k_min % q) + 1) % q;
  return static_cast<unsigned int>(f * w % q);
}

// n mod q for n < 2^31, from rc = ceil(2^32/q) or rc = floor(2^32/q - 0.5). The quotient
// estimate is off by at most one either way (too high with the first form, too low with the
// second), which one correction in each direction repairs.
GSV_HD unsigned int mod_by_recip(unsigned int n, unsigned int q, unsigned int rc) {
  const unsigned int quo = __umulhi(n, rc);
  int r = static_cast<int>(n - quo * q);
  if (r < 0) r += static_cast<int>(q);
  if (r >= static_cast<int>(q)) r -= static_cast<int>(q);
  return static_cast<unsigned int>(r);
}

// The same for one known form: rc = ceil(2^32/q) can only overshoot the quotient, ...
GSV_HD unsigned int mod_by_recip_ceil(unsigned int n, unsigned int q, unsigned int rc) {
  const int r = static_cast<int>(n - __umulhi(n, rc) * q);
  return static_cast<unsigned int>(r < 0 ? r + static_cast<int>(q) : r);
}

// ... and rc = floor(2^32/q - 0.5) can only fall short of it.
GSV_HD unsigned int mod_by_recip_round(unsigned int n, unsigned int q, unsigned int rc) {
  const unsigned int r = n - __umulhi(n, rc) * q;
  return r >= q ? r - q : r;
}

} // namespace gpusieve
