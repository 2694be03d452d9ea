// GPU sieve test oracle: GMP for modular inverses, divisibility and powers.
#include "oracle.h"

#include <gmpxx.h>

#include <stdexcept>

#include "params.h"

namespace gs_oracle {

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid and later calls cost nothing.
const std::vector<unsigned int> &primes() {
  static const std::vector<unsigned int> table = [] {
    // The 1075766-th prime is 16742237.
    const unsigned int limit = 16742238;
    std::vector<bool> composite(limit, false);
    std::vector<unsigned int> out;
    out.reserve(1075766);
    for (unsigned int n = 2; n < limit; ++n) {
      if (composite[n]) continue;
      out.push_back(n);
      // Smaller multiples of n have a smaller prime factor and are already marked. The square
      // needs 64 bits, since n runs into the millions.
      for (uint64_t m = static_cast<uint64_t>(n) * n; m < limit; m += n)
        composite[m] = true;
    }
    return out;
  }();
  return table;
}

// count is taken before the exclusions, so the result is shorter than count once an excluded prime
// falls in range; at() throws past the end of the table.
std::vector<unsigned int> sieving_primes(int count) {
  std::vector<unsigned int> out;
  for (int i = 0; i < count; ++i) {
    const unsigned int q = primes().at(i);
    if (q == 2 || CLASS_MODULUS % q == 0) continue;
    out.push_back(q);
  }
  return out;
}

std::vector<bool> survivors(unsigned int p, uint64_t k_min,
                            const std::vector<unsigned int> &sieving, uint64_t nbits) {
  std::vector<bool> alive(nbits, true);
  mpz_class kmin, step, f0, inv, t, qq, f;
  // Loaded in two 32-bit halves, so the full k_min arrives even where unsigned long has 32 bits.
  mpz_set_ui(kmin.get_mpz_t(), static_cast<unsigned long>(k_min >> 32));
  mpz_mul_2exp(kmin.get_mpz_t(), kmin.get_mpz_t(), 32);
  mpz_add_ui(kmin.get_mpz_t(), kmin.get_mpz_t(), static_cast<unsigned long>(k_min & 0xffffffffu));
  step = mpz_class(2) * p * CLASS_MODULUS;
  f0 = mpz_class(2) * p * kmin + 1;
  for (unsigned int q : sieving) {
    qq = q;
    // f(j) = f0 + j*step = 0 (mod q)  <=>  j = -f0 / step (mod q).
    if (mpz_invert(inv.get_mpz_t(), step.get_mpz_t(), qq.get_mpz_t()) == 0) {
      throw std::runtime_error("sieving prime divides 2*p*CLASS_MODULUS");
    }
    // The product is negative, and mpz_mod brings it into 0 to q-1. With f0 = 7, step = 24, q = 5:
    // inv = 4, t = -28 becomes 2, and f = 55.
    t = -f0 * inv;
    mpz_mod(t.get_mpz_t(), t.get_mpz_t(), qq.get_mpz_t());
    f = f0 + t * step;
    if (mpz_divisible_ui_p(f.get_mpz_t(), q) == 0)
      throw std::runtime_error("oracle: not a divisor");
    for (uint64_t j = t.get_ui(); j < nbits; j += q)
      alive[j] = false;
  }
  return alive;
}

bool survives_trial_division(unsigned int p, uint64_t k, const std::vector<unsigned int> &sieving) {
  // k below 2^64 and p below 2^32 keep f under 2^97, so 128 bits hold it exactly.
  const unsigned __int128 f = static_cast<unsigned __int128>(k) * p * 2 + 1;
  for (unsigned int q : sieving) {
    if (f % q == 0) return false;
  }
  return true;
}

std::vector<std::string> factors(unsigned int p, uint64_t k_first, uint64_t k_last, uint64_t step,
                                 int bit_min, int bit_max) {
  std::vector<std::string> out;
  mpz_class f, r, two = 2, e = p, lo = 0, hi = 0;
  if (bit_min >= 0) mpz_ui_pow_ui(lo.get_mpz_t(), 2, bit_min);
  if (bit_max >= 0) mpz_ui_pow_ui(hi.get_mpz_t(), 2, bit_max);
  for (uint64_t k = k_first; k <= k_last; k += step) {
    mpz_set_ui(f.get_mpz_t(), static_cast<unsigned long>(k));
    f = f * 2 * p + 1;
    if (bit_min >= 0 && f < lo) continue;
    if (bit_max >= 0 && f >= hi) continue;
    mpz_powm(r.get_mpz_t(), two.get_mpz_t(), e.get_mpz_t(), f.get_mpz_t());
    // Composite f pass too, when they divide M(p). k = 0 gives f = 1 and remainder 0, so it is not
    // listed.
    if (r == 1) out.push_back(f.get_str());
  }
  return out;
}

} // namespace gs_oracle
