// What the table must look like: its seven groups (exponent range, bit levels), the fifteen
// rows whose values are fixed, the nine of them that form the start-up short list, and the
// search budget of each group.
#pragma once

#include <cstdint>
#include <vector>

namespace selftable {

struct table_row {
  uint32_t exponent;
  int bit_level;
  uint64_t k;
};

struct group_def {
  int number; // 1 ... 7, the order of the groups in the table
  uint32_t p_lo, p_hi;
  int bit_lo, bit_hi;
  // Exponents are walked from p_hi downwards instead of upwards: a larger p needs fewer k
  // per bit level, which matters where the range spans a factor of five.
  bool descending;
  // Total k searched in this group (summed over exponents and bit levels) at scale 1.
  double k_budget;
};

const std::vector<group_def> &groups();

// The fifteen fixed rows with the group each belongs to. Within a bit level they come before
// the generated rows, so the rows that open a group stay its first rows.
struct fixed_row {
  int group;
  table_row row;
};
const std::vector<fixed_row> &fixed_rows();

// The nine short-list rows in the order the start-up self-test runs them.
const std::vector<table_row> &short_list();

// Highest bit level the 64-bit search reaches (f < 2^64).
constexpr int SEARCH_BIT_MAX = 63;

} // namespace selftable
