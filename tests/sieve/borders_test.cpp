// Where one sieve_next_grid call ends and the next begins: at the last bit of a block, inside a
// block, with grids too small for the word-wise read-out, and when a new class starts while a
// block of the previous one is half read.
#include <gtest/gtest.h>

#include <algorithm>

#include "sieve/harness.h"
#include "sieve/sieve_state.h"

using sieve_harness::class_run;
using sieve_harness::draw_grids;
using sieve_harness::run_class;

namespace {

constexpr unsigned int exponent = 66362159;
constexpr int limit = SIEVE_PRIMES_MIN;

std::vector<uint64_t> expected_offsets(uint64_t k_start, int sieve_limit, uint64_t span) {
  return sieve_harness::expected_offsets(exponent, k_start, sieve_limit, span);
}

} // namespace

TEST(SieveBorders, GridEndingAtTheLastBitOrInsideTheBlock) {
  // A class whose bit SIEVE_SIZE-1 of block 0 survives.
  const uint64_t span = 2 * SIEVE_SIZE;
  uint64_t k_start = 0;
  std::vector<uint64_t> expected;
  for (uint64_t c = 1;; ++c) {
    expected = expected_offsets(c, limit, span);
    const auto last = std::lower_bound(expected.begin(), expected.end(), uint64_t{SIEVE_SIZE});
    if (last != expected.begin() && *(last - 1) == SIEVE_SIZE - 1) {
      k_start = c;
      break;
    }
  }
  const int in_block_0 = static_cast<int>(
      std::lower_bound(expected.begin(), expected.end(), uint64_t{SIEVE_SIZE}) - expected.begin());

  for (int first : {in_block_0, in_block_0 - 1}) {
    SCOPED_TRACE(first == in_block_0 ? "ends on the last bit" : "ends inside the block");
    class_run run = run_class(exponent, k_start, limit, {first});
    const uint64_t last_j = expected[first - 1];
    EXPECT_EQ(run.last_grid.back(), last_j);
    EXPECT_EQ(run.j_next, last_j + 1); // the caller's k_base: the bit after the last candidate
    // Ending on bit SIEVE_SIZE-1 leaves SIEVE_SIZE: no block in progress, so the next call
    // sieves block 1 and counts from its bit 0.
    EXPECT_EQ(cpu_sieve::sieve_position, static_cast<int32_t>(last_j + 1));
    draw_grids(run, limit, {500});
    EXPECT_EQ(run.last_grid[0], expected[first] - (last_j + 1));
    EXPECT_TRUE(sieve_harness::same_offsets(
        run.j, std::vector<uint64_t>(expected.begin(), expected.begin() + first + 500)));
  }
}

// Grids of at most 33 entries never take the word-wise path; many of them in a row must hand
// out the same candidates as large grids, across block borders.
TEST(SieveBorders, SmallGridsAcrossBlocks) {
  const uint64_t k_start = sieve_harness::active_class(exponent, 0, 2);
  const auto expected = expected_offsets(k_start, limit, 3 * SIEVE_SIZE);
  for (int count : {1, 2, 31, 32, 33, 34}) {
    SCOPED_TRACE(count);
    const int grids = static_cast<int>(2.2 * SIEVE_SIZE * 0.25 / count); // past a block border
    class_run run = run_class(exponent, k_start, limit, std::vector<int>(grids, count));
    ASSERT_GT(run.j_next, uint64_t{SIEVE_SIZE});
    ASSERT_LE(run.j.size(), expected.size());
    EXPECT_TRUE(sieve_harness::same_offsets(
        run.j, std::vector<uint64_t>(expected.begin(), expected.begin() + run.j.size())));
  }
}

// A new class resets the half-read block and every start position, also when SievePrimes
// changes between classes as the run-time tuning does.
TEST(SieveBorders, NewClassAfterAPartlyReadBlock) {
  struct step {
    uint64_t k_start;
    int sieve_limit;
  };
  const step steps[] = {{sieve_harness::active_class(exponent, 0, 0), SIEVE_PRIMES_MAX},
                        {sieve_harness::active_class(exponent, 0, 1), SIEVE_PRIMES_MIN},
                        {sieve_harness::active_class(exponent, 0, 1), 25000},
                        {sieve_harness::active_class(exponent, 0, 0), SIEVE_PRIMES_MIN}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.sieve_limit);
    const class_run run = run_class(exponent, s.k_start, s.sieve_limit, {777, 20000});
    const auto expected = expected_offsets(s.k_start, s.sieve_limit, run.j_next);
    EXPECT_TRUE(sieve_harness::same_offsets(run.j, expected));
  }
}
