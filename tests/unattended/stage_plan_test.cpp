// The first stage of an assignment, in both builds: the known cases of a large exponent, and
// for random ranges the defining property checked against k values computed with GMP.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cstdint>
#include <random>

#include "driver/assignment_loop.h"
#include "params.h"
#include "support/oracle.h"

namespace {

constexpr bool less_classes = CLASS_MODULUS == 420;

struct plan_case {
  unsigned int exponent;
  int bit_min, bit_max, stages;
  int first_4620, first_420;
};

TEST(StagePlan, KnownCases) {
  const plan_case cases[] = {
      // Every level above 70 spans more k than either limit: one level a stage.
      {66362159, 70, 74, 1, 71, 71},
      // Up to 2^68 the span exceeds 1155000000000; in the 420-class build already at 2^64.
      {66362159, 1, 70, 1, 67, 63},
      // About 1.3e11 k: within the 4620-class limit, beyond the 420-class one.
      {66362159, 60, 64, 1, 64, 63},
      // Without stages a single run covers the whole assignment.
      {66362159, 70, 74, 0, 74, 74},
      {66362159, 1, 70, 0, 70, 70},
      {66362159, 60, 64, 0, 64, 64},
      // A one-level assignment is one stage whatever its span.
      {66362159, 80, 81, 1, 81, 81},
      // Quick ranges stay whole.
      {100003, 1, 40, 1, 40, 40},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(first_stage_bit_max(c.exponent, c.bit_min, c.bit_max, c.stages),
              less_classes ? c.first_420 : c.first_4620)
        << "M" << c.exponent << " " << c.bit_min << "-" << c.bit_max << " stages " << c.stages;
  }
}

mpz_class k_at(unsigned int p, int bits) {
  return oracle::to_mpz(oracle::k_for_bit_level(p, bits));
}

// The first stage ends at bit_max when the whole span fits the limit; otherwise at the highest
// level below bit_max whose span fits, and at bit_min + 1 when none does.
TEST(StagePlan, HighestLevelWithinTheLimit) {
  const mpz_class limit = mpz_class(CLASS_MODULUS) * 250000000;
  std::mt19937 rng(20240611);
  for (int i = 0; i < 2000; ++i) {
    const unsigned int p = 100000 + rng() % 2000000000u;
    // Up to 2^81, where every k of an exponent above 100000 fits in 64 bits.
    const int bit_min = 1 + static_cast<int>(rng() % 80);
    const int bit_max = bit_min + 1 + static_cast<int>(rng() % (81 - bit_min));
    const mpz_class g = k_at(p, bit_min);
    int expected = bit_max;
    if (k_at(p, bit_max) - g > limit) {
      expected = bit_min + 1;
      for (int j = bit_max - 1; j > bit_min + 1; --j) {
        if (k_at(p, j) - g <= limit) {
          expected = j;
          break;
        }
      }
    }
    ASSERT_EQ(first_stage_bit_max(p, bit_min, bit_max, 1), expected)
        << "M" << p << " " << bit_min << "-" << bit_max;
  }
}

} // namespace
