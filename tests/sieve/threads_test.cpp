// Sieving on several threads hands out exactly the offsets of one thread: against the
// oracle's survivors, for thread counts that do and do not divide the run of chunks, grids
// that end inside a chunk, on a chunk's last survivor and span many chunks, a class started
// again while the threads are ahead (the old work must not leak into the new class), and a
// change of the sieve depth between classes.
#include <gtest/gtest.h>

#include "sieve/harness.h"
#include "sieve/sieve.h"
#include "sieve/sieve_state.h"

using sieve_harness::class_run;
using sieve_harness::draw_grids;
using sieve_harness::run_class;

namespace {

constexpr unsigned int exponent = 66362159;

std::vector<uint64_t> expected_offsets(uint64_t k_start, int sieve_limit, uint64_t span) {
  return sieve_harness::expected_offsets(exponent, k_start, sieve_limit, span);
}

struct threads_scope {
  explicit threads_scope(int n) { sieve_set_threads(n); }
  ~threads_scope() { sieve_set_threads(1); }
};

class SieveThreads : public ::testing::TestWithParam<int> {};

TEST_P(SieveThreads, SameOffsetsAsOneThread) {
  sieve_harness::ensure_setup();
  threads_scope scope(GetParam());
  const uint64_t k_start = sieve_harness::active_class(exponent, 1000, 0);
  const int limit = 25000;
  // Grid sizes: a single entry, odd sizes inside a chunk, and grids of many chunks.
  const std::vector<int> counts = {1, 777, 30011, 1, 250000, 4099, 400000};
  long total = 0;
  for (int c : counts)
    total += c;
  const class_run run = run_class(exponent, k_start, limit, counts);
  const auto want = expected_offsets(k_start, limit, 60 * SIEVE_SIZE);
  ASSERT_GE(want.size(), static_cast<std::size_t>(total));
  EXPECT_TRUE(sieve_harness::same_offsets(
      run.j, std::vector<uint64_t>(want.begin(), want.begin() + total)));
}

TEST_P(SieveThreads, NewClassWhileTheThreadsAreAhead) {
  sieve_harness::ensure_setup();
  threads_scope scope(GetParam());
  const uint64_t first = sieve_harness::active_class(exponent, 1000, 0);
  const uint64_t second = sieve_harness::active_class(exponent, 1000, 1);
  // The first class is left after one small grid, with the threads sieving ahead; the
  // second runs at another depth.
  run_class(exponent, first, 30000, {5});
  const class_run run = run_class(exponent, second, SIEVE_PRIMES_MIN, {20000, 70000});
  const auto want = expected_offsets(second, SIEVE_PRIMES_MIN, 30 * SIEVE_SIZE);
  ASSERT_GE(want.size(), 90000u);
  EXPECT_TRUE(sieve_harness::same_offsets(
      run.j, std::vector<uint64_t>(want.begin(), want.begin() + 90000)));
}

INSTANTIATE_TEST_SUITE_P(Threads, SieveThreads, ::testing::Values(2, 3, 7),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::to_string(info.param) + "_threads";
                         });

} // namespace
