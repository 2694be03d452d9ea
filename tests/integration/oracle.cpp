// Brute-force factor search with GMP: the reference list the end-to-end tests hold the
// program's reports against.
#include "integration/oracle.h"

namespace e2e {

mpz_class candidate(std::uint32_t p, std::uint64_t k) {
  mpz_class f;
  mpz_import(f.get_mpz_t(), 1, 1, sizeof k, 0, 0, &k);
  f *= 2;
  f *= p;
  f += 1;
  return f;
}

bool divides_mersenne(std::uint32_t p, const mpz_class &f) {
  // k = 0 gives the candidate 1, which divides everything but is no factor, and GMP cannot reduce
  // modulo 0.
  if (f <= 1) return false;
  mpz_class r, two = 2;
  mpz_powm_ui(r.get_mpz_t(), two.get_mpz_t(), p, f.get_mpz_t());
  return r == 1;
}

std::vector<known_factor> brute_force(std::uint32_t p, std::uint64_t k_lo, std::uint64_t k_hi,
                                      std::uint64_t modulus, std::uint64_t residue) {
  std::vector<known_factor> found;
  std::uint64_t k = k_lo;
  std::uint64_t step = 1;
  if (modulus != 0) {
    // Moves k up to the first member of the class at or above k_lo: k_lo = 500, modulus 420 and
    // residue 84 give 500 + (84 + 420 - 80) % 420 = 504. Adding modulus before subtracting keeps
    // the unsigned value from wrapping.
    k = k_lo + (residue + modulus - k_lo % modulus) % modulus;
    step = modulus;
  }
  mpz_class f = candidate(p, k);
  mpz_class stride = candidate(p, step) - 1; // 2 * step * p
  mpz_class r, two = 2;
  for (; k <= k_hi; k += step, f += stride) {
    if (f > 1) {
      mpz_powm_ui(r.get_mpz_t(), two.get_mpz_t(), p, f.get_mpz_t());
      if (r == 1) found.push_back({k, f, mpz_probab_prime_p(f.get_mpz_t(), 30) != 0});
    }
    if (k > k_hi - step) break; // no wrap-around at the top of the 64-bit range
  }
  return found;
}

std::uint64_t k_below_bit_level(std::uint32_t p, int bits) {
  if (bits < 1) return 1;
  // For p = 100003 and 22 bits this is 2097151, and the division below gives k = 20.
  mpz_class q = (mpz_class(1) << (bits - 1)) - 1;
  q /= p;
  // The size test must come before mpz_export, which would write a longer quotient past the single
  // word k.
  if (q == 0 || mpz_sizeinbase(q.get_mpz_t(), 2) > 64) return 1;
  std::uint64_t k = 0;
  mpz_export(&k, nullptr, -1, sizeof k, 0, 0, q.get_mpz_t());
  return k;
}

std::uint64_t first_k_searched(std::uint32_t p, int bit_min, std::uint64_t class_modulus) {
  return k_below_bit_level(p, bit_min) / class_modulus * class_modulus;
}

} // namespace e2e
