// The built kavrin runs its full self-test (-st) over the whole table with the CPU sieve and
// the smallest grids: every test passes, the printed number of tests is the usable kernels
// summed over the rows, and each kernel's row of the summary shows its share of them.
// About a minute of CPU time on the host backend; the GPU-sieve counts are covered without
// kernel work in test_count_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernels/kernel_ids.h"
#include "selftest/selftest_table.h"
#include "support/process.h"
#include "usable_rules.h"

namespace {

TEST(SelftestBinary, FullRunWithTheCpuSievePassesEveryUsableKernel) {
  int per_kernel[KERNEL_ID_MAX + 1] = {};
  int total = 0;
  for (int i = 0; i < selftest_case_count; ++i) {
    const selftest_case &c = selftest_cases[i];
    for (int id = 1; id <= KERNEL_ID_MAX; ++id) {
      if (selftest_rules::usable(id, c.bit_level, c.bit_level + 1, false)) {
        ++per_kernel[id];
        ++total;
      }
    }
  }

  testsupport::temp_dir dir;
  dir.write("kavrin.ini", "GridSize=0\nSieveOnGPU=0\n");
  const testsupport::run_result r = testsupport::run_program(KAVRIN_BIN, {"-st"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const auto has = [&](const std::string &text) { return r.out.find(text) != std::string::npos; };
  EXPECT_TRUE(has("  number of tests           " + std::to_string(total) + "\n"));
  EXPECT_TRUE(has("  successfull tests         " + std::to_string(total) + "\n"));
  EXPECT_TRUE(has("\nselftest PASSED!\n"));
  EXPECT_FALSE(has("ERROR"));
  for (int id = 0; id <= KERNEL_ID_MAX; ++id) {
    char line[64];
    std::snprintf(line, sizeof line, "\n  %-19s| %6d  | %6d\n", kernel_display_name(id),
                  per_kernel[id], 0);
    EXPECT_TRUE(has(line)) << "expected the summary row" << line;
  }
}

} // namespace
