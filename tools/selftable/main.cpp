// selftable_gen: finds known factors for the self-test table and writes the table source.
//   selftable_gen [--threads N] [--rows-per-level Q] [--scale S] [--out FILE]
// Each group is searched level by level within its k budget (times S); the fixed rows are
// merged in, every row is checked with GMP, and the table is written to FILE (standard
// output without --out). A report of rows, exponents and k per level goes to standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "selftable/emit.h"
#include "selftable/group_search.h"

using namespace selftable;

namespace {

void usage() {
  std::fprintf(stderr, "usage: selftable_gen [--threads N] [--rows-per-level Q] [--scale S] "
                       "[--out FILE]\n");
  std::exit(2);
}

// The group's table rows: fixed and generated, by bit level, the fixed rows first within a
// level (so the rows that open a group stay first), the generated ones by exponent and k.
std::vector<table_row> merge_rows(const std::vector<table_row> &fixed,
                                  std::vector<table_row> generated) {
  std::sort(generated.begin(), generated.end(), [](const table_row &a, const table_row &b) {
    if (a.bit_level != b.bit_level) return a.bit_level < b.bit_level;
    if (a.exponent != b.exponent) return a.exponent < b.exponent;
    return a.k < b.k;
  });
  std::vector<table_row> out = fixed;
  out.insert(out.end(), generated.begin(), generated.end());
  std::stable_sort(out.begin(), out.end(), [](const table_row &a, const table_row &b) {
    return a.bit_level < b.bit_level;
  });
  return out;
}

} // namespace

int main(int argc, char **argv) {
  search_options options;
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const char *out_path = nullptr;
  std::string command = "selftable_gen";
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--threads") && has_value) {
      options.threads = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--rows-per-level") && has_value) {
      options.rows_per_level = std::atoi(argv[++i]);
      command += std::string(" --rows-per-level ") + argv[i];
    } else if (!std::strcmp(argv[i], "--scale") && has_value) {
      options.budget_scale = std::atof(argv[++i]);
      command += std::string(" --scale ") + argv[i];
    } else if (!std::strcmp(argv[i], "--out") && has_value) {
      out_path = argv[++i];
      command += " --out src/selftest/selftest_table.cpp";
    } else {
      usage();
    }
  }
  if (options.threads < 1 || options.rows_per_level < 1 || options.budget_scale < 0) usage();

  const auto start = std::chrono::steady_clock::now();
  double cpu_total = 0;
  std::vector<table_group> table;
  for (const group_def &g : groups()) {
    std::vector<table_row> fixed;
    for (const fixed_row &f : fixed_rows()) {
      if (f.group == g.number) fixed.push_back(f.row);
    }
    const group_result res = search_group(g, fixed, options);
    cpu_total += res.cpu_seconds;
    table.push_back({&g, merge_rows(fixed, res.rows)});

    std::fprintf(stderr,
                 "group %d (%u ... %u, bit levels %d ... %d): %zu rows found, "
                 "%.3g k searched, %.1f s CPU, %.1f s wall\n",
                 g.number, g.p_lo, g.p_hi, g.bit_lo, g.bit_hi, res.rows.size(), res.k_searched,
                 res.cpu_seconds, res.wall_seconds);
    for (const level_stats &l : res.levels) {
      std::fprintf(stderr, "  bit level %2d: %d rows, %llu exponents, %.3g k\n", l.bit_level,
                   l.rows, static_cast<unsigned long long>(l.exponents), l.k_searched);
    }
    if (res.last_level < 0) {
      std::fprintf(stderr, "  not searched\n");
    } else if (res.budget_ran_out) {
      std::fprintf(stderr, "  budget ran out in bit level %d\n", res.last_level);
    }
    std::fprintf(stderr, "  table rows: %zu, bit levels %s\n", table.back().rows.size(),
                 level_summary(table.back().rows).c_str());
  }

  const std::string fault = check_rows_with_gmp(table);
  if (!fault.empty()) {
    std::fprintf(stderr, "GMP check failed: %s\n", fault.c_str());
    return 1;
  }
  const std::vector<int> short_idx = short_list_indices(table);
  for (int i : short_idx) {
    if (i < 0) {
      std::fprintf(stderr, "a short-list row is missing from the table\n");
      return 1;
    }
  }

  const std::string source = table_source(table, short_idx, command);
  FILE *out = out_path ? std::fopen(out_path, "w") : stdout;
  if (!out || std::fputs(source.c_str(), out) < 0 || (out_path && std::fclose(out) != 0)) {
    std::fprintf(stderr, "cannot write %s\n", out_path ? out_path : "standard output");
    return 1;
  }
  size_t rows = 0;
  for (const table_group &g : table)
    rows += g.rows.size();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%zu rows, all checked with GMP; %.1f s CPU, %.1f s wall on %d threads\n",
               rows, cpu_total, wall, options.threads);
  return 0;
}
