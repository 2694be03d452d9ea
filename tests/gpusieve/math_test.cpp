// The sieve kernels' modular arithmetic against exact arithmetic and GMP: remainders by both
// reciprocal forms over the whole range of segment starts, the per-exponent value and the bit
// to clear; and the fixed table of the primes below 256.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <random>

#include "gpusieve/seg_sieve_avx2.h"
#include "gpusieve/sieve_kernels.h"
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

// The host's AVX2 form of SegSieve computes the same remainders eight lanes at a time, with
// the same corrections, over the same range (segment starts up to 2^31, where the rounded
// reciprocal falls short often enough to need its correction).
TEST(GpuSieveMath, Avx2RemaindersByEitherReciprocal) {
#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 rng(13);
  const std::vector<unsigned int> &primes = gs_primes::all();
  for (int i = 0; i < 2000; ++i) {
    unsigned int q[8], ceil_rc[8], round_rc[8], r[8];
    for (int l = 0; l < 8; ++l) {
      q[l] = primes[5 + rng() % (primes.size() - 5)];
      ceil_rc[l] = gpu_sieve_recip_int(q[l]);
      round_rc[l] = gpu_sieve_recip_float(q[l]);
    }
    for (int j = 0; j < 50; ++j) {
      unsigned int n = static_cast<unsigned int>(rng() % (1u << 31));
      if (j == 0) n = 0x7fff0000u + 32 * 255;
      if (j == 1) n = 0;
      for (const bool round : {false, true}) {
        seg_sieve_remainders_avx2(n, q, round ? round_rc : ceil_rc, round, r);
        for (int l = 0; l < 8; ++l)
          ASSERT_EQ(r[l], n % q[l]) << n << " " << q[l] << (round ? " round" : " ceil");
      }
    }
  }
#else
  GTEST_SKIP() << "the AVX2 form is the host backend's, on x86-64";
#endif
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
