// The worst cases of the Barrett arithmetic the GPU runs (over the portable twins of its
// carry chains), which random sweeps never reach.
// 1. One reduction step at the largest quotient error: x with x0 = x mod 2^a near 2^a and
//    x1 = x >> a near 2^96, f just above 2^a with a reciprocal that rounds down by nearly
//    one. A GMP model of the step finds the inputs where the estimate is two below the true
//    quotient (and where the 95-bit remainder needs more than 96 bits); the step itself must
//    then still end below its bound, or exactly at x mod f for the fully correcting forms.
// 2. Whole exponentiations at the top of each kernel's analysed range (pow_mul32.h), above
//    what the selection rules give it: there the squares reach 2^(a + 96) unless every
//    correction the kernel makes is in place (barrett77 without its subtraction fails here).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "gmp_wide.h"
#include "kernel_args/host_args.h"
#include "arith/pow_mul32.h"

namespace {

constexpr unsigned long long kSeed = 0x626f756e64;

mpz_class random_bits(std::mt19937_64 &rng, int bits) {
  mpz_class r = 0;
  for (int i = 0; i < 2; ++i) {
    r <<= 64;
    r += kt::from_u64(rng());
  }
  return mpz_class(r % kt::pow2(bits));
}

struct reduce_case {
  const char *name;
  int correction; // modexp::correction_t
  int a;
  int bound; // the result must be below bound * f; 1 means exactly x mod f
};

int96 run_reduce(int c, const mpz_class &x, const mpz_class &f, const mpz_class &u, int a) {
  const int192 X = kt::to192(x);
  const int96 F = kt::to96(f), U = kt::to96(u);
  switch (c) {
  case modexp::CORRECT_NONE:
    return modexp::reduce<modexp::CORRECT_NONE>(X, F, U, a);
  case modexp::CORRECT_ONE:
    return modexp::reduce<modexp::CORRECT_ONE>(X, F, U, a);
  case modexp::CORRECT_FULL:
    return modexp::reduce<modexp::CORRECT_FULL>(X, F, U, a);
  default:
    return modexp::reduce<modexp::CORRECT_WIDE>(X, F, U, a);
  }
}

TEST(BarrettBounds, ReductionStepAtTheLargestQuotientError) {
  const reduce_case cases[] = {
      {"none, a = 63 (barrett76)", modexp::CORRECT_NONE, 63, 3},
      {"none, a = bitlen - 1 (75bit)", modexp::CORRECT_NONE, 70, 3},
      {"none, a = bit_min - 1 (barrett87)", modexp::CORRECT_NONE, 85, 3},
      {"one, a = 63 (barrett77)", modexp::CORRECT_ONE, 63, 2},
      {"full, a = 63 (barrett79)", modexp::CORRECT_FULL, 63, 1},
      {"full, a = bit_min - 1 (barrett92)", modexp::CORRECT_FULL, 90, 1},
      {"wide, a = 94 (95bit)", modexp::CORRECT_WIDE, 94, 1},
      {"wide, a = 95 (95bit)", modexp::CORRECT_WIDE, 95, 1},
  };
  std::mt19937_64 rng(kSeed);
  for (const reduce_case &c : cases) {
    SCOPED_TRACE(c.name);
    long seen[3] = {0, 0, 0};
    long wide_remainders = 0;
    for (int i = 0; i < 20000; ++i) {
      // f just above 2^a, far enough above that u's rounding error is spread over [0, 1);
      // x at the top of both of its parts, or anywhere (every fourth).
      const mpz_class f = kt::pow2(c.a) + (random_bits(rng, c.a - 40) | 1);
      const mpz_class u = kt::pow2(c.a + 96) / f;
      mpz_class x;
      if (i % 4 == 3) {
        x = random_bits(rng, c.a + 96);
      } else {
        const mpz_class x1 = kt::pow2(96) - 1 - random_bits(rng, 80);
        const mpz_class x0 = kt::pow2(c.a) - 1 - random_bits(rng, c.a - 8);
        x = (x1 << c.a) + x0;
      }
      // The step as the analysis describes it, in GMP.
      const mpz_class q = ((x >> c.a) * u) >> 96;
      const mpz_class err = x / f - q;
      ASSERT_GE(err, 0);
      ASSERT_LE(err, 2) << "x=" << kt::hex(x) << " f=" << kt::hex(f);
      seen[err.get_ui()]++;
      if (x - q * f >= kt::pow2(96)) wide_remainders++;

      const mpz_class got = kt::to_mpz(run_reduce(c.correction, x, f, u, c.a));
      const mpz_class want = x % f;
      const std::string trace = "seed " + std::to_string(kSeed) + " x=" + kt::hex(x) +
                                " f=" + kt::hex(f) + " error " + err.get_str();
      ASSERT_EQ(mpz_class(got % f), want) << trace;
      ASSERT_LT(got, c.bound * f) << trace;
    }
    // Every correction of the step was needed somewhere.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 100);
    EXPECT_GT(seen[2], 100) << seen[0] << " " << seen[1] << " " << seen[2];
    if (c.correction == modexp::CORRECT_WIDE && c.a == 95) {
      EXPECT_GT(wide_remainders, 100);
    }
  }
}

// Candidates 2kp + 1 with f between 2^lo and 2^hi bits, at the top of the analysed range.
struct margin_case {
  const char *name;
  double lo, hi;
  int bit_min; // for the start power, and the reduction shift of barrett87..92
  std::function<int96(unsigned int, int96, int, int192, int)> run;
};

TEST(BarrettBounds, ExactAtTheTopOfTheAnalysedRange) {
  using namespace modexp::gpu_form;
  const margin_case cases[] = {
      {"75bit_mul32", 87.8, 88.0, 60,
       [](unsigned int p, int96 f, int n, int192 sp, int) { return pow_mod_75(p, f, n, sp); }},
      {"95bit_mul32", 95.3, 95.45, 60,
       [](unsigned int p, int96 f, int n, int192 sp, int) { return pow_mod_95(p, f, n, sp); }},
      {"barrett76_mul32", 77.3, 77.45, 64,
       [](unsigned int p, int96 f, int n, int192 sp, int) {
         return pow_mod_barrett76(p, f, n, sp);
       }},
      {"barrett77_mul32", 78.2, 78.45, 64,
       [](unsigned int p, int96 f, int n, int192 sp, int) {
         return pow_mod_barrett77(p, f, n, sp);
       }},
      {"barrett79_mul32", 79.3, 79.45, 64,
       [](unsigned int p, int96 f, int n, int192 sp, int) {
         return pow_mod_barrett79(p, f, n, sp);
       }},
      {"barrett87_mul32", 87.7, 87.85, 86,
       [](unsigned int p, int96 f, int n, int192 sp, int b) {
         return pow_mod_barrett87(p, f, n, sp, b);
       }},
      {"barrett92_mul32", 92.35, 92.5, 91,
       [](unsigned int p, int96 f, int n, int192 sp, int b) {
         return pow_mod_barrett92(p, f, n, sp, b);
       }},
  };
  std::mt19937_64 rng(kSeed + 1);
  for (const margin_case &c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
      const unsigned int p = 100000u + static_cast<unsigned int>(rng() % (0xffffffffull - 100000u));
      // f = 2^b for a random b in [lo, hi], as 2kp + 1.
      const double b = c.lo + (c.hi - c.lo) * static_cast<double>(rng() % 1000001) / 1e6;
      const mpz_class top = mpz_class(std::ldexp(std::exp2(b - std::floor(b)), 52))
                            << (static_cast<int>(std::floor(b)) - 52);
      const mpz_class k = (top + random_bits(rng, 40)) / (mpz_class(2) * p);
      const mpz_class f = mpz_class(2) * k * p + 1;
      const start_power_t sp = make_start_power(p, c.bit_min);
      mpz_class want;
      mpz_powm_ui(want.get_mpz_t(), mpz_class(2).get_mpz_t(), p, f.get_mpz_t());
      const mpz_class got = kt::to_mpz(
          c.run(p, kt::to96(f), sp.exp_bits_left, pack_start_power_192(sp.e0), c.bit_min - 63));
      if (got != want) {
        ADD_FAILURE() << "seed " << kSeed + 1 << " p=" << p << " f=" << f.get_str() << " got "
                      << got.get_str() << " want " << want.get_str();
        ++failures;
      }
    }
  }
}

} // namespace
