// Sieving on several threads hands out exactly the offsets of one thread: against the
// oracle's survivors, for thread counts that do and do not divide the run of chunks, grids
// that end inside a chunk, on a chunk's last survivor and span many chunks, a class started
// again while the threads are ahead (the old work must not leak into the new class), and a
// change of the sieve depth between classes, and a class started early (while the class
// before still runs) that the caller's start keeps or replaces.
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

// The next class started early, then the caller's own start: with the same arguments the
// early start is kept, with another class or depth, or after a grid was taken, it is
// replaced. In every case the grids are those of the class the caller started.
TEST_P(SieveThreads, ClassStartedEarly) {
  sieve_harness::ensure_setup();
  threads_scope scope(GetParam());
  const uint64_t current = sieve_harness::active_class(exponent, 1000, 0);
  const uint64_t next = sieve_harness::active_class(exponent, 1000, 1);
  const uint64_t other = sieve_harness::active_class(exponent, 1000, 2);
  struct early_case {
    const char *name;
    uint64_t early_k;
    int early_limit;
    bool grid_between; // a grid of the early class taken before the caller's start
    uint64_t start_k;
    int start_limit;
  };
  const early_case cases[] = {
      {"kept", next, 25000, false, next, 25000},
      {"another class", next, 25000, false, other, 25000},
      {"another depth", next, 25000, false, next, 30000},
      {"a grid taken first", next, 25000, true, next, 25000},
  };
  for (const early_case &c : cases) {
    SCOPED_TRACE(c.name);
    run_class(exponent, current, 25000, {5000});
    sieve_start_class_early(exponent, c.early_k, c.early_limit);
    if (c.grid_between) {
      class_run discarded;
      draw_grids(discarded, c.early_limit, {3000});
    }
    const class_run run = run_class(exponent, c.start_k, c.start_limit, {20000, 70000});
    const auto want = expected_offsets(c.start_k, c.start_limit, 30 * SIEVE_SIZE);
    ASSERT_GE(want.size(), 90000u);
    EXPECT_TRUE(sieve_harness::same_offsets(
        run.j, std::vector<uint64_t>(want.begin(), want.begin() + 90000)));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SieveThreads, ::testing::Values(2, 3, 7),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::to_string(info.param) + "_threads";
                         });

} // namespace
