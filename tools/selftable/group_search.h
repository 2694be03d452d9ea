// The search of one group, bit level by bit level from the lowest: each level takes
// exponents of the group's range until it has its quota of rows, the range runs out, or the
// group's k budget does. The result depends only on the budget, never on the thread count
// or timing: results are taken in exponent order, work beyond the stopping point is dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "selftable/groups.h"

namespace selftable {

struct search_options {
  int threads = 1;
  int rows_per_level = 3; // including the fixed rows at that level
  double budget_scale = 1.0;
};

struct level_stats {
  int bit_level;
  int rows;           // generated rows at this level
  uint64_t exponents; // exponents whose k range of the level was searched
  double k_searched;
};

struct group_result {
  std::vector<table_row> rows; // generated rows only, by bit level
  std::vector<level_stats> levels;
  int last_level = -1;         // highest level searched, -1 if none
  bool budget_ran_out = false; // the search ended inside last_level
  double k_searched = 0;
  double cpu_seconds = 0, wall_seconds = 0;
};

group_result search_group(const group_def &group, const std::vector<table_row> &fixed,
                          const search_options &options);

} // namespace selftable
