// The candidates handed out are exactly those without a divisor among the class's sieving
// primes: compared with GMP over every offset up to the last one handed out, so that neither a
// candidate that should be removed survives nor one that should survive is lost.
#include <gtest/gtest.h>

#include "sieve/harness.h"
#include "sieve/sieve.h"
#include "sieve/sieve_kernels.h"

using sieve_harness::active_class;
using sieve_harness::expected_offsets;
using sieve_harness::run_class;

// Three grids of 1000 from k = 1: the k = 1 (mod CLASS_MODULUS) whose f has no divisor among
// the sieving primes, checked by dividing every f by every prime.
TEST(SieveSurvivors, ThreeGridsOf1000FromKOne) {
  const auto run = run_class(66362159, 1, 25000, {1000, 1000, 1000});
  ASSERT_EQ(run.j.size(), 3000u);
  EXPECT_EQ(run.printed, "");
  EXPECT_TRUE(
      sieve_harness::same_offsets(run.j, expected_offsets(66362159, 1, 25000, run.j_next, true)));
}

namespace {

// k_min of a bit level region: a multiple of CLASS_MODULUS, as the factoring driver uses.
constexpr uint64_t class_base(uint64_t k) {
  return k / CLASS_MODULUS * CLASS_MODULUS;
}

struct survivor_case {
  const char *name;
  unsigned int exponent;
  uint64_t k_min;
  int nth_class; // which active class above k_min
  int sieve_limit;
  std::vector<int> counts;
};

std::ostream &operator<<(std::ostream &os, const survivor_case &c) {
  return os << c.name;
}

class SieveSurvivorCases : public ::testing::TestWithParam<survivor_case> {};

} // namespace

TEST_P(SieveSurvivorCases, MatchGmp) {
  const survivor_case &c = GetParam();
  const uint64_t k_start = active_class(c.exponent, c.k_min, c.nth_class);
  const auto run = run_class(c.exponent, k_start, c.sieve_limit, c.counts);
  EXPECT_EQ(run.printed, "");
  const auto expected = expected_offsets(c.exponent, k_start, c.sieve_limit, run.j_next);
  EXPECT_TRUE(sieve_harness::same_offsets(run.j, expected)) << "k_start " << k_start;
}

// Grids of up to 131072 candidates span several blocks (a block keeps roughly a fifth of its
// bits), so block borders inside a call and call borders inside a block are both crossed.
INSTANTIATE_TEST_SUITE_P(
    Classes, SieveSurvivorCases,
    ::testing::Values(
        survivor_case{"p66M_low_min", 66362159, 0, 0, SIEVE_PRIMES_MIN, {131072}},
        survivor_case{"p66M_low_default", 66362159, 0, 7, 25000, {65536, 65536}},
        survivor_case{"p66M_bit70_max",
                      66362159,
                      class_base(8895510130000ull),
                      3,
                      SIEVE_PRIMES_MAX,
                      {100000, 3}},
        survivor_case{"p2e32_above_2e32",
                      4294967291u,
                      class_base(1ull << 32) + CLASS_MODULUS,
                      1,
                      25000,
                      {40000, 1000, 40000}},
        // k near 2^62: f close to 2^95 for an exponent near 2^32.
        survivor_case{"p2e32_bit95_max",
                      4294967291u,
                      class_base(0x3FFFFFFFFFFF0000ull),
                      5,
                      SIEVE_PRIMES_MAX,
                      {50000}},
        survivor_case{"p3e9_bit95_min",
                      3321928189u,
                      class_base(5962500000000000000ull),
                      2,
                      SIEVE_PRIMES_MIN,
                      {70000}},
        // k just under 2^63.9, the largest multiplier an assignment may reach.
        survivor_case{
            "p100043_top_k", 100043, class_base(17211420000000000000ull), 4, 25000, {60000, 5000}},
        survivor_case{"p100069_top_k_max",
                      100069,
                      class_base(17211420807000000000ull),
                      0,
                      SIEVE_PRIMES_MAX,
                      {30000}},
        survivor_case{
            "p1e6_mid", 1000003, class_base(123456789012345ull), 11, 5000, {1, 33, 34, 45000}},
        // About ten blocks: blocks are sieved in rounds of four, and the primes above a block
        // once per round, so the round borders are crossed twice.
        survivor_case{"p1e6_bit58_rounds",
                      1000003,
                      class_base((1ull << 57) / 1000003),
                      0,
                      50000,
                      {300000, 100000}}),
    [](const ::testing::TestParamInfo<survivor_case> &info) {
      return std::string(info.param.name);
    });

// 200087 = 2*1*100043 + 1 divides M(100043) and lies among the first 25000 primes; the
// candidate k = 1 must survive, since sieving with 200087 would remove this very factor.
TEST(SieveSurvivors, FactorThatIsASmallPrimeSurvives) {
  const auto run = run_class(100043, 1, 25000, {1000});
  ASSERT_FALSE(run.j.empty());
  EXPECT_EQ(run.j[0], 0u);
  EXPECT_TRUE(sieve_harness::same_offsets(run.j, expected_offsets(100043, 1, 25000, run.j_next)));
}

// The vector forms of the inner loops (AVX2 where the CPU has it) and the others clear the same
// bits: a class through several blocks with each form, against GMP.
TEST(SieveSurvivors, EveryFormOfTheInnerLoops) {
  const bool avx2 = cpu_sieve::sieve_use_avx2;
  for (const bool use_avx2 : {false, avx2}) {
    SCOPED_TRACE(use_avx2 ? "AVX2" : "without AVX2");
    cpu_sieve::sieve_use_avx2 = use_avx2;
    const uint64_t k_start = active_class(66362159, class_base(1ull << 57), 2);
    const auto run = run_class(66362159, k_start, 60000, {200000});
    EXPECT_TRUE(
        sieve_harness::same_offsets(run.j, expected_offsets(66362159, k_start, 60000, run.j_next)));
  }
  cpu_sieve::sieve_use_avx2 = avx2;
}
