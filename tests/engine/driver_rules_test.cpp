// The pure rules of the factoring driver: the class filter, the kernel choice, the SievePrimes
// tuning and the self-test's k window.
#include <gtest/gtest.h>

#include <random>

#include "engine/class_run.h"
#include "engine/tf.h"
#include "kernels/kernel_ids.h"

namespace {

// A class can hold factors unless f = 2kp+1 is 3 or 5 mod 8 or divisible by a prime of
// CLASS_MODULUS; computed directly on f with 128-bit arithmetic.
bool class_can_hold_factors(unsigned int p, uint64_t k) {
  // The cast has to come before the product. With k near 2^56 and p near 2^32, as the test below
  // uses, 2kp reaches about 2^89 and would wrap in 64 bits.
  const unsigned __int128 f = static_cast<unsigned __int128>(k) * p * 2 + 1;
  const unsigned m8 = static_cast<unsigned>(f % 8);
  if (m8 == 3 || m8 == 5) return false;
  for (unsigned q : {3u, 5u, 7u}) {
    if (f % q == 0) return false;
  }
#ifdef MORE_CLASSES
  if (f % 11 == 0) return false;
#endif
  return true;
}

// Whether f passes depends only on k mod CLASS_MODULUS, so one k stands for its whole class and a
// single pass over c settles them all.
TEST(ClassFilter, ExactlyTheClassesThatCanHoldFactors) {
  std::mt19937_64 rng(99);
  const unsigned int exps[] = {51413951u, 66362159u, 100003u, 4294967291u, 3321928703u};
  for (unsigned int p : exps) {
    // Rounding down to a multiple of CLASS_MODULUS makes c the residue of k_min + c. The shift
    // keeps k_min below 2^56, so adding c cannot overflow.
    const uint64_t k_min = (rng() >> 8) / CLASS_MODULUS * CLASS_MODULUS;
    int active = 0;
    for (int c = 0; c < CLASS_MODULUS; ++c) {
      const int a = class_is_active(p, k_min, c);
      EXPECT_EQ(a != 0, class_can_hold_factors(p, k_min + c)) << "p=" << p << " c=" << c;
      // Summing the return values also requires class_is_active to give exactly 1 for an active
      // class. Another nonzero value would pass the check above but spoil the count.
      active += a;
    }
    // p shares no factor with CLASS_MODULUS, so kp runs through the same residues as k and the
    // number of active classes is the same for each p and k_min.
    EXPECT_EQ(active, ACTIVE_CLASSES) << p;
  }
}

struct select_case {
  int bit_min, stage_bit_max, cc_major, sieve_on_gpu;
  unsigned int exponent, gpu_min_exponent;
  const char *kernel;
};

// Rows that differ in one input show what that input decides: 76 to 77 gives barrett87 with
// cc_major 7 but barrett77 with 1. At 63 to 64 with cc_major 1, the CPU sieve gets 71bit_mul24 and
// the GPU sieve 75bit_mul32_gs.
TEST(SelectKernel, FirstRuleThatHolds) {
  const select_case cases[] = {
      {76, 77, 7, 0, 66362159, 0, "barrett87_mul32"},
      {76, 77, 1, 0, 66362159, 0, "barrett77_mul32"},
      {64, 76, 7, 0, 66362159, 0, "barrett76_mul32"},
      {63, 64, 7, 0, 66362159, 0, "75bit_mul32"},
      {63, 64, 1, 0, 66362159, 0, "71bit_mul24"},
      {80, 82, 7, 0, 66362159, 0, "95bit_mul32"},
      {65, 79, 7, 0, 66362159, 0, "barrett79_mul32"},
      {87, 88, 7, 0, 66362159, 0, "barrett88_mul32"},
      {91, 92, 7, 0, 66362159, 0, "barrett92_mul32"},
      {64, 65, 7, 0, 66362159, 0, "barrett76_mul32"},
      {72, 75, 7, 0, 66362159, 0, "barrett76_mul32"},
      {90, 96, 7, 0, 66362159, 0, "UNKNOWN kernel"},
      {64, 76, 7, 1, 66362159, 1055144, "barrett76_mul32_gs"},
      {76, 77, 7, 1, 66362159, 1055144, "barrett87_mul32_gs"},
      {76, 77, 1, 1, 66362159, 1055144, "barrett77_mul32_gs"},
      {63, 64, 1, 1, 66362159, 1055144, "75bit_mul32_gs"},
      {80, 82, 7, 1, 66362159, 1055144, "95bit_mul32_gs"},
      {64, 76, 7, 1, 1000003, 1055144, "barrett76_mul32"}, // below the GPU sieve's minimum
      {90, 96, 7, 1, 66362159, 1055144, "UNKNOWN kernel"},
  };
  for (const auto &c : cases) {
    // A fresh, initialised struct for each row keeps settings from carrying over, so the fields
    // not set below hold their defaults.
    mystuff_t m;
    mystuff_init(&m);
    m.bit_min = c.bit_min;
    m.stage_bit_max = c.stage_bit_max;
    m.cc_major = c.cc_major;
    m.sieve_on_gpu = c.sieve_on_gpu;
    m.exponent = c.exponent;
    m.gpu_sieve_min_exponent = c.gpu_min_exponent;
    EXPECT_STREQ(kernel_display_name(select_kernel(&m)), c.kernel)
        << c.bit_min << "-" << c.stage_bit_max << " cc" << c.cc_major << " gs" << c.sieve_on_gpu;
  }
}

TEST(SievePrimesTuning, RaisesOnWaitLowersOnNone) {
  // The step is an eighth of the current value: 10000 goes to 11250 at 7% and to 8750 at 1%. Waits
  // of exactly 2% and 6% change nothing. The result is clamped: 199000 + 24875 becomes 200000, and
  // 2200 - 275 becomes 2000.
  struct {
    int primes;
    float wait;
    int limit, minimum, expect;
  } cases[] = {
      {10000, 7.0f, 200000, 2000, 11250},    {10000, 1.0f, 200000, 2000, 8750},
      {10000, 4.0f, 200000, 2000, 10000},    {10000, 6.0f, 200000, 2000, 10000},
      {10000, 2.0f, 200000, 2000, 10000},    {199000, 50.0f, 200000, 2000, 200000},
      {200000, 50.0f, 200000, 2000, 200000}, {2000, 0.0f, 200000, 2000, 2000},
      {2200, 0.0f, 200000, 2000, 2000},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tuned_sieve_primes(c.primes, c.wait, c.limit, c.minimum), c.expect)
        << c.primes << " at " << c.wait << "%";
  }
}

TEST(SelftestWindow, NarrowsOnlyWhereTheWindowLiesInsideTheRange) {
  // The expected window runs from two steps of w below k_hint rounded down to a multiple of w, to
  // two steps above it, both less the offset. For 500123 and offset 999 that is 500000 - 2000 -
  // 999 = 497001 and 500000 + 2000 - 999 = 501001.
  const uint64_t w = 1000;
  struct {
    uint64_t k_min, k_max, k_hint;
    unsigned int offset;
    uint64_t expect_min, expect_max;
  } cases[] = {
      {0, 1000000, 500123, 0, 498000, 502000},   // both ends inside
      {0, 1000000, 500123, 999, 497001, 501001}, // the largest offset still holds k_hint
      {0, 1000000, 1500, 0, 0, 3000},            // start wraps below 0: k_min stays
      {2000, 1000000, 3500, 0, 2000, 5000},      // start below k_min: k_min stays
      {0, 1000000, 999500, 0, 997000, 1000000},  // end past k_max: k_max stays
      {5000, 1, 500123, 0, 498000, 502000},      // k_max overflowed to 1: the window ends k
      {UINT64_MAX - 10000, UINT64_MAX, UINT64_MAX - 500, 0, UINT64_MAX - 2615,
       UINT64_MAX}, // end wraps past 2^64: k_max stays
  };
  for (const auto &c : cases) {
    const k_range k = selftest_window({c.k_min, c.k_max}, c.k_hint, w, c.offset);
    EXPECT_EQ(k.min, c.expect_min) << c.k_hint << " offset " << c.offset;
    EXPECT_EQ(k.max, c.expect_max) << c.k_hint << " offset " << c.offset;
    // Once either end has moved, the range must still hold k_hint, or the self-test would miss the
    // factor it looks for. An unchanged range is exempt, since it need not contain k_hint.
    if (c.expect_min != c.k_min || c.expect_max != c.k_max) {
      EXPECT_LE(k.min, c.k_hint);
      EXPECT_GE(k.max, c.k_hint);
    }
  }
}

} // namespace
