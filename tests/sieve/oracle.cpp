// GMP-based reference for the CPU sieve tests (see oracle.h).
#include "sieve/oracle.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include "params.h"

namespace sieve_oracle {

namespace {

mpz_class to_mpz(uint64_t v) {
  mpz_class r;
  // The value goes in as one 8-byte word in native byte order, which does not depend on the width
  // of unsigned long.
  mpz_import(r.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
  return r;
}

// f = 2*k*exponent + 1 with k = k_start + j*CLASS_MODULUS, exact.
mpz_class candidate(unsigned int exponent, uint64_t k_start, uint64_t j) {
  const mpz_class k = to_mpz(k_start) + to_mpz(j) * CLASS_MODULUS;
  return 2 * k * exponent + 1;
}

} // namespace

const std::vector<uint32_t> &odd_primes() {
  // Sieve of Eratosthenes over the odd numbers; the 200025th odd prime is 2750479.
  static const std::vector<uint32_t> primes = [] {
    constexpr uint32_t limit = 2750479;
    std::vector<bool> composite(limit + 1, false);
    std::vector<uint32_t> v;
    for (uint32_t n = 3; n <= limit; n += 2) {
      if (composite[n]) continue;
      v.push_back(n);
      // Smaller odd multiples of n were struck by a smaller prime. The product needs 64 bits,
      // since n * n passes 2^32 from n = 65537 on.
      for (uint64_t m = static_cast<uint64_t>(n) * n; m <= limit; m += 2 * n)
        composite[m] = true;
    }
    return v;
  }();
  return primes;
}

std::vector<uint32_t> usable_primes(unsigned int exponent, int sieve_limit) {
  std::vector<uint32_t> out;
  const mpz_class two_p = mpz_class(exponent) * 2;
  for (uint32_t q : odd_primes()) {
    if (static_cast<int>(out.size()) == sieve_limit) break;
    // A prime factor of M(exponent) is 1 mod 2*exponent and 1 or 7 mod 8; sieving with it would
    // strike that factor as a candidate. For exponent 11, 23 meets both conditions and is left
    // out.
    const bool may_divide = mpz_class(q) % two_p == 1 && (q % 8 == 1 || q % 8 == 7);
    if (q == exponent || may_divide) continue;
    out.push_back(q);
  }
  // Too few primes give an empty list, not a short one.
  if (static_cast<int>(out.size()) < sieve_limit) out.clear();
  return out;
}

std::vector<uint32_t> sieving_primes(const std::vector<uint32_t> &primes) {
  std::vector<uint32_t> out;
  for (uint32_t q : primes) {
    if (CLASS_MODULUS % q != 0) out.push_back(q);
  }
  return out;
}

std::vector<bool> survivors(unsigned int exponent, uint64_t k_start,
                            const std::vector<uint32_t> &primes, uint64_t span) {
  std::vector<bool> alive(span, true);
  const mpz_class f0 = candidate(exponent, k_start, 0);
  const mpz_class step = mpz_class(exponent) * 2 * CLASS_MODULUS;
  for (uint32_t q : primes) {
    // f(j) = f0 + j*step, so q | f(j) exactly when j = -f0 * step^-1 (mod q).
    mpz_class inverse, qq = q;
    // A prime dividing the step leaves f mod q the same for every j, so there is no single
    // position to solve for and it strikes nothing.
    if (mpz_invert(inverse.get_mpz_t(), step.get_mpz_t(), qq.get_mpz_t()) == 0) continue;
    // The remainder takes the sign of the dividend, hence the correction below. With q = 7, f0 = 3
    // and step = 2, the inverse is 4, -12 % 7 gives -5, and j0 becomes 2: 3 + 2*2 = 7.
    mpz_class j0 = (-f0 * inverse) % qq;
    if (j0 < 0) j0 += qq;
    const uint64_t j = j0.get_ui();
    const mpz_class f = candidate(exponent, k_start, j);
    if (!mpz_divisible_ui_p(f.get_mpz_t(), q)) {
      ADD_FAILURE() << "oracle: " << q << " does not divide f at j = " << j;
    }
    for (uint64_t x = j; x < span; x += q)
      alive[x] = false;
  }
  return alive;
}

// Walks the residues of f(j) without inverses, at a cost of span times the number of primes.
// Unlike in survivors(), a prime dividing the step strikes every j if it divides f0.
std::vector<bool> survivors_brute_force(unsigned int exponent, uint64_t k_start,
                                        const std::vector<uint32_t> &primes, uint64_t span) {
  const mpz_class f0 = candidate(exponent, k_start, 0);
  const mpz_class step = mpz_class(exponent) * 2 * CLASS_MODULUS;
  std::vector<uint32_t> residue, increment;
  for (uint32_t q : primes) {
    residue.push_back(static_cast<uint32_t>(mpz_fdiv_ui(f0.get_mpz_t(), q)));
    increment.push_back(static_cast<uint32_t>(mpz_fdiv_ui(step.get_mpz_t(), q)));
  }
  std::vector<bool> alive(span, true);
  for (uint64_t j = 0; j < span; ++j) {
    bool divisible = false;
    for (size_t i = 0; i < primes.size(); ++i) {
      // There is no early exit, because every residue must advance for the next j.
      divisible |= residue[i] == 0;
      residue[i] += increment[i];
      // Both terms are below the prime, so one subtraction is enough: 5 + 4 = 9 becomes 2 for 7.
      if (residue[i] >= primes[i]) residue[i] -= primes[i];
    }
    alive[j] = !divisible;
  }
  return alive;
}

std::vector<uint64_t> alive_offsets(const std::vector<bool> &alive) {
  std::vector<uint64_t> out;
  for (uint64_t j = 0; j < alive.size(); ++j) {
    if (alive[j]) out.push_back(j);
  }
  return out;
}

} // namespace sieve_oracle
