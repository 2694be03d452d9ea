// Reading survivors out of a block whose words are far denser than sieving ever leaves them:
// the byte-table path writes spare slots ahead of the entries it counts, and must neither run
// past the end of the caller's table nor miss or repeat a bit at the hand-over to the bit path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sieve/harness.h"
#include "sieve/sieve_state.h"

namespace {

struct dense_case {
  const char *name;
  uint32_t word; // 0: random words with about 7 of 8 bits set
  int start;     // bit to resume at
};

std::ostream &operator<<(std::ostream &os, const dense_case &c) {
  return os << c.name;
}

class SieveReadout : public ::testing::TestWithParam<dense_case> {};

} // namespace

TEST_P(SieveReadout, DenseBlock) {
  const dense_case &c = GetParam();
  sieve_harness::run_class(66362159, 1, SIEVE_PRIMES_MIN, {});
  std::mt19937 rng(7);
  std::vector<uint32_t> words(SIEVE_ALLOC_WORDS);
  for (auto &w : words)
    w = c.word ? c.word : rng() | rng() | rng();

  std::vector<uint32_t> set_bits; // relative to the resume bit
  for (int b = c.start; b < SIEVE_SIZE; ++b) {
    if (words[b / 32] >> (b % 32) & 1) set_bits.push_back(b - c.start);
  }

  for (int count : {1, 31, 33, 34, 35, 64, 65, 1000}) {
    SCOPED_TRACE(count);
    std::copy(words.begin(), words.end(), cpu_sieve::sieve_block);
    cpu_sieve::sieve_position = c.start;
    const auto run = [&] {
      sieve_harness::class_run r;
      sieve_harness::draw_grids(r, SIEVE_PRIMES_MIN, {count});
      return r;
    }();
    ASSERT_EQ(run.last_grid.size(), static_cast<size_t>(count));
    EXPECT_TRUE(std::equal(run.last_grid.begin(), run.last_grid.end(), set_bits.begin()));
    EXPECT_EQ(cpu_sieve::sieve_position, static_cast<int32_t>(c.start + set_bits[count - 1] + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, SieveReadout,
                         ::testing::Values(dense_case{"all_set", 0xFFFFFFFFu, 0},
                                           dense_case{"all_set_unaligned", 0xFFFFFFFFu, 5},
                                           dense_case{"alternate", 0x55555555u, 0},
                                           dense_case{"random_dense", 0, 17}),
                         [](const auto &info) { return std::string(info.param.name); });
