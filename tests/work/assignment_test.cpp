// Assignment checks, k of a bit level and range credit: the rules in order, their messages,
// and the arithmetic against GMP.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/capture.h"
#include "support/oracle.h"
#include "work/assignment.h"

namespace {

struct check_case {
  unsigned int exponent;
  int bit_min, bit_max;
  const char *reason; // nullptr: accepted
};

// Around the k limit, the last accepted and the first rejected bit_max of an exponent stand side
// by side. For 100003, about 2^16.6, the largest k at 81 bits is near 2^80 / 2^16.6 = 2^63.4 and
// passes; at 82 bits it is near 2^64.4 and fails.
const check_case check_cases[] = {
    {66362159, 64, 65, nullptr},
    {99991, 60, 61, "WARNING: exponents < 100000 are not supported!\n"}, // prime, yet too small
    {100000, 60, 61, "WARNING: exponent is not prime!\n"}, // 100000 itself is not below the limit
    {66362160, 64, 65, "WARNING: exponent is not prime!\n"},
    {4294967295u, 64, 65, "WARNING: exponent is not prime!\n"},
    {4294967291u, 90, 95, nullptr}, // largest 32-bit prime
    {100003, 0, 61, "WARNING: bit_min < 1 doesn't make sense!\n"},
    {100003, -3, 61, "WARNING: bit_min < 1 doesn't make sense!\n"},
    {4294967291u, 95, 96, "WARNING: bit_min > 94 is not supported!\n"},
    {100003, 70, 70, "WARNING: bit_min >= bit_max doesn't make sense!\n"},
    {100003, 71, 70, "WARNING: bit_min >= bit_max doesn't make sense!\n"},
    {4294967291u, 90, 96, "WARNING: bit_max > 95 is not supported!\n"},
    {100003, 60, 81, nullptr},
    {100003, 60, 82, "WARNING: k_max > 2^63.9 is not supported!\n"},
    {66362159, 60, 90, nullptr},
    {66362159, 60, 91, "WARNING: k_max > 2^63.9 is not supported!\n"},
    {1000000007, 60, 94, nullptr},
    {1000000007, 60, 95, "WARNING: k_max > 2^63.9 is not supported!\n"},
    {2147483647, 1, 2, nullptr},
};

TEST(CheckAssignment, RulesInOrderWithMessages) {
  for (const auto &c : check_cases) {
    // Verbosity may change only the output: the result must be the same at 0, which is silent, and
    // at 1 and 3, which print the same text.
    for (int verbosity : {0, 1, 3}) {
      testsupport::stdout_capture cap;
      const int ok = check_assignment(c.exponent, c.bit_min, c.bit_max, verbosity);
      const std::string out = cap.finish();
      SCOPED_TRACE(std::to_string(c.exponent) + " " + std::to_string(c.bit_min) + " " +
                   std::to_string(c.bit_max) + " v" + std::to_string(verbosity));
      EXPECT_EQ(ok, c.reason ? 0 : 1);
      if (!c.reason || verbosity == 0) {
        EXPECT_EQ(out, "");
      } else {
        char ignoring[128];
        std::snprintf(ignoring, sizeof ignoring, "         Ignoring TF M%u from 2^%d to 2^%d!\n",
                      c.exponent, c.bit_min, c.bit_max);
        // Comparing the whole output proves that checking stops at the first broken rule. The
        // range 95 to 96 breaks the limits of both bit_min and bit_max, yet only the bit_min
        // warning may appear.
        EXPECT_EQ(out, std::string(c.reason) + ignoring);
      }
    }
  }
}

TEST(CheckAssignment, PrimalityMatchesGmp) {
  // Squares of primes near 2^16 are the cases a too-small divisor bound would miss.
  const unsigned int hard[] = {65521u * 65521u,
                               65519u * 65521u,
                               4294967291u,
                               4294967279u,
                               4294836225u /* 65535^2 */,
                               2u,
                               3u,
                               1u,
                               0u,
                               4u,
                               9u};
  std::mt19937 rng(12345);
  std::vector<unsigned int> values(std::begin(hard), std::end(hard));
  // Setting the lowest bit keeps the random values odd, so none is spent on an even number; 0, 2
  // and 4 above cover those. The fixed seed makes a failure repeatable.
  for (int i = 0; i < 20000; ++i)
    values.push_back(rng() | 1u);
  for (unsigned int n : values) {
    mpz_class z(std::to_string(n));
    // GMP answers 2 for surely prime, 1 for probably prime and 0 for composite, hence the
    // comparison with 0.
    EXPECT_EQ(is_prime_u32(n), mpz_probab_prime_p(z.get_mpz_t(), 30) != 0) << n;
  }
}

TEST(KForBitLevel, KnownValues) {
  // The result is the largest k with 2kp + 1 below 2^bits, that is (2^(bits-1) - 1) / p rounded
  // down. Here (2^63 - 1) / 66362159 leaves remainder 20869094, less than half of p, so the next
  // level gives exactly twice this k.
  EXPECT_EQ(k_for_bit_level(66362159, 64), 138985412407ULL);
  EXPECT_EQ(k_for_bit_level(66362159, 65), 277970824814ULL);
  EXPECT_EQ(k_for_bit_level(66362159, 74), 142321062305090ULL);
  EXPECT_EQ(k_for_bit_level(66362159, 1), 1ULL);
  // The quotient would be near 2^96 / 2^26 = 2^70, too large for 64 bits.
  EXPECT_EQ(k_for_bit_level(66362159, 97), 1ULL);
  EXPECT_EQ(k_for_bit_level(66362159, 200), 1ULL);
  EXPECT_EQ(k_for_bit_level(66362159, 20), 1ULL); // 2^19 - 1 < p: quotient 0
}

TEST(KForBitLevel, MatchesGmpOverAllLevels) {
  std::mt19937 rng(777);
  // The extremes move the level where 64 bits overflow: 67 for exponent 3, 97 for 4294967291.
  // Levels up to 100 therefore cross it for every exponent here.
  std::vector<unsigned int> exps = {100003, 66362159, 332192831, 1000000007, 4294967291u, 3};
  for (int i = 0; i < 200; ++i)
    exps.push_back(100000 + rng() % (0xffffffffu - 100000));
  for (unsigned int p : exps) {
    for (int b = 0; b <= 100; ++b) {
      // Levels whose quotient cannot fit in 64 bits are defined to give 1.
      EXPECT_EQ(k_for_bit_level(p, b), oracle::k_for_bit_level(p, b)) << "p=" << p << " b=" << b;
    }
  }
}

std::string credit(unsigned int p, int lo, int hi) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", range_credit(p, lo, hi));
  return buf;
}

TEST(RangeCredit, KnownValuesAndConstants) {
  EXPECT_EQ(credit(66362159, 64, 65), "0.06");
  // Levels 71 to 74 count, the lower bound being excluded: 1680 / 66362159 * 0.016968 * (2^23 +
  // 2^24 + 2^25 + 2^26) = 54.05.
  EXPECT_EQ(credit(66362159, 70, 74), "54.05");
  EXPECT_EQ(credit(332192831, 70, 71), "0.72");
  // An empty or reversed range has no level to add, so its credit is exactly zero.
  EXPECT_EQ(range_credit(66362159, 70, 70), 0.0);
  EXPECT_EQ(range_credit(66362159, 71, 70), 0.0);
  // 62 .. 65: one term each of the three constants.
  const double expect = 1680.0 / 100003.0 *
                        (std::ldexp(1.0, 63 - 48) * 0.017832 + std::ldexp(1.0, 64 - 48) * 0.017832 +
                         std::ldexp(1.0, 65 - 48) * 0.016968);
  EXPECT_DOUBLE_EQ(range_credit(100003, 62, 65), expect);
  EXPECT_DOUBLE_EQ(range_credit(100003, 61, 62), 1680.0 / 100003.0 * std::ldexp(1.0, 14) * 0.01116);
  // Exponents above 2^31 are unsigned, not negative.
  EXPECT_GT(range_credit(4294967291u, 70, 71), 0.0);
}

} // namespace
