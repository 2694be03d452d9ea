// The last two steps of the generator: every row checked with GMP, independently of the
// search's own arithmetic, and the table written as the C++ source the self-test compiles.
#pragma once

#include <string>
#include <vector>

#include "selftable/groups.h"

namespace selftable {

struct table_group {
  const group_def *def;
  std::vector<table_row> rows; // in table order
};

// Empty when every row's f = 2*k*p + 1 divides M(p) at the row's bit level, lies in its
// group's exponent range and, for every row the search found, is prime; else the first
// failing row and what is wrong with it.
std::string check_rows_with_gmp(const std::vector<table_group> &table);

// Indices of the short-list rows in the table, in short-list order; -1 for a missing one.
std::vector<int> short_list_indices(const std::vector<table_group> &table);

// The source text of src/selftest/selftest_table.cpp. command_line is the generator's
// invocation, recorded in the header so that the file can be remade.
std::string table_source(const std::vector<table_group> &table, const std::vector<int> &short_list,
                         const std::string &command_line);

// "26-54 x3, 55 x1": the bit levels of rows (sorted by bit level) with their row counts.
std::string level_summary(const std::vector<table_row> &rows);

} // namespace selftable
