// The sieve kernels' modular arithmetic against exact arithmetic and GMP: remainders by both
// reciprocal forms over the whole range of segment starts, the per-exponent value and the bit
// to clear; and the fixed table of the primes below 256.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <random>

#include "gpusieve/sieve_math.h"
#include "gpusieve/small_primes.h"
#include "gpusieve/tables.h"
#include "gs_primes.h"

namespace {

TEST(GpuSieveMath, RemainderByEitherReciprocal) {
  std::mt19937_64 rng(7);
  const std::vector<unsigned int> &primes = gs_primes::all();
  for (int i = 0; i < 2000; ++i) {
    const unsigned int q = primes[5 + rng() % (primes.size() - 5)];
    for (int j = 0; j < 50; ++j) {
      // Segment and word starts: below 2^31, with both ends of the range.
      unsigned int n = static_cast<unsigned int>(rng() % (1u << 31));
      if (j == 0) n = 0x7fff0000u + 32 * 255;
      if (j == 1) n = 0;
      ASSERT_EQ(gpusieve::mod_by_recip(n, q, gpu_sieve_recip_int(q)), n % q) << n << " " << q;
      ASSERT_EQ(gpusieve::mod_by_recip(n, q, gpu_sieve_recip_float(q)), n % q) << n << " " << q;
      ASSERT_EQ(gpusieve::mod_by_recip_ceil(n, q, gpu_sieve_recip_int(q)), n % q) << n << " " << q;
      ASSERT_EQ(gpusieve::mod_by_recip_round(n, q, gpu_sieve_recip_float(q)), n % q)
          << n << " " << q;
    }
  }
}

TEST(GpuSieveMath, BitToClearIsTheFirstCandidateThePrimeDivides) {
  std::mt19937_64 rng(11);
  const std::vector<unsigned int> sieving = gs_primes::sieving(gs_primes::table_max);
  for (int i = 0; i < 20000; ++i) {
    const unsigned int q = sieving[rng() % sieving.size()];
    const unsigned int p = 16742273u + 2 * static_cast<unsigned int>(rng() % 1000000000u);
    if (p % q == 0) continue;
    const uint64_t k = rng();
    const unsigned int w = gpusieve::exponent_value(p, q);
    const unsigned int t = gpusieve::bit_to_clear(p, k, q, w);
    ASSERT_LT(t, q);
    // f(t) = 2*p*(k + t*CLASS_MODULUS) + 1 divisible by q, and by uniqueness mod q nothing
    // earlier is: q does not divide 2*p*CLASS_MODULUS.
    const mpz_class f = (mpz_class(std::to_string(k)) + mpz_class(t) * CLASS_MODULUS) * 2 * p + 1;
    ASSERT_TRUE(mpz_divisible_ui_p(f.get_mpz_t(), q)) << "p " << p << " q " << q << " k " << k;
  }
}

TEST(GpuSieveMath, SmallPrimeTable) {
  for (int i = 0; i < GPU_SIEVE_SMALL_TABLE; ++i) {
    const unsigned int q = gpu_sieve_small_prime[i];
    EXPECT_EQ(q, gs_primes::all()[4 + i]);
    EXPECT_EQ(gpu_sieve_small_recip[i], ((1ull << 32) + q - 1) / q) << q;
    EXPECT_EQ(gpu_sieve_small_step[i], 8192 % q) << q;
  }
  EXPECT_EQ(gs_primes::all()[4 + GPU_SIEVE_SMALL_TABLE], 257u);
}

} // namespace
