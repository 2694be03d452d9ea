// Which primes a class is sieved with: the exponent and primes that might be factors of
// M(exponent) are left out and replaced from the spare end of the prime table, and an
// exponent that needs more spares than there are ends the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "sieve/harness.h"
#include "sieve/sieve_state.h"
#include "support/oracle.h"

namespace {

struct list_case {
  unsigned int exponent;
  int sieve_limit;
  std::vector<int32_t> left_out; // primes of the table the list must not hold
};

std::ostream &operator<<(std::ostream &os, const list_case &c) {
  return os << "exponent " << c.exponent << ", " << c.sieve_limit << " primes";
}

class SieveList : public ::testing::TestWithParam<list_case> {};

} // namespace

TEST_P(SieveList, MatchesTheUsablePrimes) {
  const list_case &c = GetParam();
  const auto run = sieve_harness::run_class(c.exponent, 1, c.sieve_limit, {});
  const auto expected = oracle::cpu_sieve_primes(c.exponent, c.sieve_limit);
  ASSERT_EQ(expected.size(), static_cast<size_t>(c.sieve_limit));
  for (int i = 0; i < c.sieve_limit; ++i) {
    ASSERT_EQ(cpu_sieve::sieve_list[i], static_cast<int32_t>(expected[i])) << "index " << i;
  }
  const int32_t *begin = cpu_sieve::sieve_list, *end = begin + c.sieve_limit;
  for (int32_t q : c.left_out)
    EXPECT_EQ(std::find(begin, end, q), end) << q;
  // The class primes come first, so that sieving starts right after them.
  for (int i = 0; i < SIEVE_CLASS_PRIMES; ++i)
    EXPECT_EQ(CLASS_MODULUS % cpu_sieve::sieve_list[i], 0);
  EXPECT_NE(CLASS_MODULUS % cpu_sieve::sieve_list[SIEVE_CLASS_PRIMES], 0);
  EXPECT_EQ(run.printed, "");
}

INSTANTIATE_TEST_SUITE_P(
    Exponents, SieveList,
    ::testing::Values(
        // 200087 = 2*100043 + 1 = 7 (mod 8) divides M(100043); 100043 itself is in the table.
        list_case{100043, 25000, {100043, 200087}},
        // 2201519 = 2*11*100069 + 1; all spares but two are used at the maximum.
        list_case{100069, SIEVE_PRIMES_MAX, {100069, 2201519}},
        // Nothing to leave out: the list is the first 200000 table entries, up to 2750161.
        list_case{4294967291u, SIEVE_PRIMES_MAX, {}}, list_case{66362159, SIEVE_PRIMES_MIN, {}}));

TEST(SieveList, MaximumWithoutSkipsEndsAtIndex199999) {
  sieve_harness::run_class(4294967291u, 1, SIEVE_PRIMES_MAX, {});
  EXPECT_EQ(cpu_sieve::sieve_list[SIEVE_PRIMES_MAX - 1], cpu_sieve::prime_table[199999]);
  EXPECT_EQ(cpu_sieve::sieve_list[SIEVE_PRIMES_MAX - 1], 2750161);
}

// 1009 (below the exponents the program accepts, which never need more than 14 spares) leaves
// out 87 primes of the table. Its 199938 usable primes end exactly at the table's last entry;
// one more must end the process instead of reading past the table.
TEST(SieveList, LastTableEntryStillUsable) {
  sieve_harness::run_class(1009, 1, 199938, {});
  EXPECT_EQ(cpu_sieve::sieve_list[199937], 2750479);
}

TEST(SieveListDeathTest, TooFewSparesEndTheProcess) {
  sieve_harness::ensure_setup();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO); // the message goes to stdout; death tests see stderr
        sieve_start_class(1009, 1, 199939);
      },
      ::testing::ExitedWithCode(1),
      "^ERROR: SIEVE_PRIMES_EXTRA is too small, contact the author!\n$");
}
