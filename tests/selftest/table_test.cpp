// The table of known factors as the self-test compiles it: every row a true factor at its
// bit level (checked with GMP), the rows whose values are fixed present with those values
// and at their places, the short list pointing at its nine rows in order, and the groups in
// order with bit levels non-decreasing in groups 1 to 6.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "selftest/selftest_table.h"
#include "support/oracle.h"

namespace {

mpz_class factor_of(const selftest_case &c) {
  return oracle::candidate(c.exponent, c.k);
}

bool same(const selftest_case &a, const selftest_case &b) {
  return a.exponent == b.exponent && a.bit_level == b.bit_level && a.k == b.k;
}

struct group_def {
  unsigned int p_lo, p_hi;
  int bit_lo, bit_hi;
};

const group_def kGroups[] = {
    {43996961u, 53146649u, 67, 90},     {60000011u, 60009997u, 26, 82},
    {332192857u, 332199953u, 29, 84},   {800000011u, 800009933u, 30, 72},
    {3321928097u, 3321933971u, 32, 94}, {53000183u, 59099087u, 63, 87},
    {100003u, 500957u, 17, 79},
};
constexpr int kGroupCount = 7;

bool fits(const selftest_case &c, const group_def &g) {
  return c.exponent >= g.p_lo && c.exponent <= g.p_hi && c.bit_level >= g.bit_lo &&
         c.bit_level <= g.bit_hi;
}

// The group of every row, walking the table once: a row stays in the current group while it
// fits it (and, in groups 1 to 6, does not lower the bit level), otherwise it must fit one of
// the later groups. The ranges of groups 1 and 6 overlap, so membership is decided in table
// order. Returns an empty vector when some row fits no group at its place.
std::vector<int> group_of_rows() {
  std::vector<int> out;
  int g = 0;
  for (int i = 0; i < selftest_case_count; ++i) {
    const selftest_case &c = selftest_cases[i];
    const bool stays =
        fits(c, kGroups[g]) && (g == 6 || i == 0 || selftest_cases[i - 1].bit_level <= c.bit_level);
    if (!stays) {
      int next = g + 1;
      while (next < kGroupCount && !fits(c, kGroups[next]))
        ++next;
      if (next == kGroupCount) {
        ADD_FAILURE() << "row " << i << " (M" << c.exponent << ", bit level " << c.bit_level
                      << ") does not fit group " << g + 1 << " or any later group";
        return {};
      }
      g = next;
    }
    out.push_back(g);
  }
  return out;
}

TEST(SelftestTable, EveryRowIsAFactorAtItsBitLevel) {
  ASSERT_GT(selftest_case_count, 0);
  for (int i = 0; i < selftest_case_count; ++i) {
    const selftest_case &c = selftest_cases[i];
    const mpz_class f = factor_of(c);
    EXPECT_TRUE(oracle::divides_mersenne(c.exponent, f))
        << "row " << i << ": 2*" << c.k << "*" << c.exponent << "+1 does not divide M"
        << c.exponent;
    // 2^b <= f < 2^(b+1)
    EXPECT_EQ(mpz_sizeinbase(f.get_mpz_t(), 2), static_cast<size_t>(c.bit_level) + 1)
        << "row " << i << ": f = " << f.get_str() << " is not at bit level " << c.bit_level;
  }
}

// The rows whose values are fixed; where a row opens or closes its group, that place.
enum class place { any, group_first, group_last };
struct fixed_row {
  selftest_case row;
  int group; // 0-based
  place where;
};
const fixed_row kFixed[] = {
    {{50804297u, 67, 1777608657747ULL}, 0, place::group_first},
    {{51612269u, 90, 17856408109488433059ULL}, 0, place::group_last},
    {{60000359u, 26, 1ULL}, 1, place::group_first},
    {{3321929603u, 32, 1ULL}, 4, place::group_first},
    {{100043u, 17, 1ULL}, 6, place::group_first},
    {{500953u, 79, 895189023449202923ULL}, 6, place::group_last},
    {{49635893u, 67, 2822192209735ULL}, 0, place::any},
    {{51375383u, 69, 6940180143997ULL}, 0, place::any},
    {{47644171u, 70, 24735972078953ULL}, 0, place::any},
    {{51038681u, 71, 40470748619263ULL}, 0, place::any},
    {{53076719u, 73, 120985819416700ULL}, 0, place::any},
    {{53123843u, 74, 341136139967028ULL}, 0, place::any},
    {{3321928703u, 90, 216815004777177520ULL}, 4, place::any},
    {{3321931973u, 92, 1239904465059470560ULL}, 4, place::any},
    {{3321928619u, 94, 5842180456452690237ULL}, 4, place::any},
};

TEST(SelftestTable, GroupsInOrderWithNonDecreasingBitLevels) {
  const std::vector<int> groups = group_of_rows();
  ASSERT_EQ(groups.size(), static_cast<size_t>(selftest_case_count));
  for (int i = 1; i < selftest_case_count; ++i) {
    ASSERT_LE(groups[i - 1], groups[i]) << "row " << i;
    if (groups[i] == groups[i - 1] && groups[i] < 6) {
      EXPECT_LE(selftest_cases[i - 1].bit_level, selftest_cases[i].bit_level) << "row " << i;
    }
  }
}

TEST(SelftestTable, FixedRowsPresentInTheirGroupsAndPlaces) {
  const std::vector<int> groups = group_of_rows();
  ASSERT_EQ(groups.size(), static_cast<size_t>(selftest_case_count));
  for (const fixed_row &f : kFixed) {
    int at = -1;
    for (int i = 0; i < selftest_case_count && at < 0; ++i) {
      if (same(selftest_cases[i], f.row)) at = i;
    }
    ASSERT_GE(at, 0) << "M" << f.row.exponent << " k = " << f.row.k << " missing";
    EXPECT_EQ(groups[at], f.group) << "M" << f.row.exponent;
    if (f.where == place::group_first) {
      EXPECT_TRUE(at == 0 || groups[at - 1] != f.group) << "M" << f.row.exponent;
    } else if (f.where == place::group_last) {
      EXPECT_TRUE(at == selftest_case_count - 1 || groups[at + 1] != f.group)
          << "M" << f.row.exponent;
    }
  }
}

TEST(SelftestTable, ShortListPointsAtItsNineRowsInOrder) {
  const selftest_case expected[9] = {
      {49635893u, 67, 2822192209735ULL},         {51375383u, 69, 6940180143997ULL},
      {47644171u, 70, 24735972078953ULL},        {51038681u, 71, 40470748619263ULL},
      {53076719u, 73, 120985819416700ULL},       {53123843u, 74, 341136139967028ULL},
      {3321928703u, 90, 216815004777177520ULL},  {3321931973u, 92, 1239904465059470560ULL},
      {3321928619u, 94, 5842180456452690237ULL},
  };
  for (int i = 0; i < 9; ++i) {
    const int row = selftest_short_list[i];
    ASSERT_GE(row, 0);
    ASSERT_LT(row, selftest_case_count);
    EXPECT_TRUE(same(selftest_cases[row], expected[i]))
        << "short list entry " << i << " points at row " << row << " (M"
        << selftest_cases[row].exponent << ")";
  }
}

} // namespace
