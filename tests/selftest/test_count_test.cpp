// The tests a self-test run performs, with tf() recorded instead of run: the number printed
// equals the usable kernels summed over the rows (worked out here from the rule table), for
// the CPU sieve and for the GPU sieve with two minimum exponents; every case hands tf its
// row, its class and the kernels in their run order; the short run's known counts and
// kernel lists hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/mystuff.h"
#include "params.h"
#include "recording_tf.h"
#include "selftest/selftest.h"
#include "selftest/selftest_table.h"
#include "support/capture.h"
#include "usable_rules.h"

namespace {

struct sieve_setting {
  const char *name;
  int sieve_on_gpu;
  unsigned int gpu_sieve_min_exponent;
  int short_run_tests; // the short list's count, known for every table
};

// 1055144 is the minimum exponent of the default 82486 GPU-sieve primes, 252 that of 309.
const sieve_setting kSettings[] = {
    {"CPU sieve", 0, 1055144u, 55},
    {"GPU sieve, minimum exponent 1055144", 1, 1055144u, 107},
    {"GPU sieve, minimum exponent 252", 1, 252u, 107},
};

std::vector<int> expected_kernels(const selftest_case &c, const sieve_setting &s) {
  const bool gs = s.sieve_on_gpu != 0 && c.exponent >= s.gpu_sieve_min_exponent;
  std::vector<int> ids;
  for (int id : selftest_rules::kRunOrder) {
    if (selftest_rules::usable(id, c.bit_level, c.bit_level + 1, gs)) ids.push_back(id);
  }
  return ids;
}

struct run_result {
  int status;
  std::string out;
};

run_result run(const sieve_setting &s, int simple) {
  mystuff_t m;
  mystuff_init(&m);
  m.run_mode = simple ? 1 : 2;
  m.sieve_on_gpu = s.sieve_on_gpu;
  m.gpu_sieve_min_exponent = s.gpu_sieve_min_exponent;
  recorded_tf_calls.clear();
  testsupport::stdout_capture capture;
  const int status = run_selftest(&m, simple);
  return {status, capture.finish()};
}

// The value of a summary line such as "  number of tests           %d\n"; -1 if absent.
int summary_value(const std::string &out, const std::string &label) {
  const size_t at = out.find("\n  " + label);
  if (at == std::string::npos) return -1;
  int v = -1;
  std::sscanf(out.c_str() + at + 3 + label.size(), "%d", &v);
  return v;
}

// Checks the recorded calls of rows[0..n) against their expected kernels; returns the count.
int check_calls(const std::vector<int> &rows, const sieve_setting &s) {
  size_t call = 0;
  int expected_total = 0;
  for (int row : rows) {
    const selftest_case &c = selftest_cases[row];
    const std::vector<int> ids = expected_kernels(c, s);
    EXPECT_FALSE(ids.empty()) << "row " << row << " has no usable kernel";
    expected_total += static_cast<int>(ids.size());
    for (int id : ids) {
      if (call >= recorded_tf_calls.size()) {
        ADD_FAILURE() << "row " << row << ": no tf call for kernel " << id;
        return expected_total;
      }
      const tf_call &t = recorded_tf_calls[call++];
      EXPECT_EQ(t.kernel, id) << "row " << row;
      EXPECT_EQ(t.exponent, c.exponent) << "row " << row;
      EXPECT_EQ(t.bit_min, c.bit_level) << "row " << row;
      EXPECT_EQ(t.bit_max, c.bit_level + 1) << "row " << row;
      EXPECT_EQ(t.stage_bit_max, c.bit_level + 1) << "row " << row;
      EXPECT_EQ(t.k_hint, c.k) << "row " << row;
      EXPECT_EQ(t.class_hint, static_cast<int>(c.k % CLASS_MODULUS)) << "row " << row;
    }
  }
  EXPECT_EQ(call, recorded_tf_calls.size()) << "more tf calls than usable kernels";
  return expected_total;
}

TEST(SelftestRun, FullRunTestsEveryUsableKernelOfEveryRow) {
  std::vector<int> all(selftest_case_count);
  for (int i = 0; i < selftest_case_count; ++i)
    all[i] = i;
  for (const sieve_setting &s : kSettings) {
    SCOPED_TRACE(s.name);
    const run_result r = run(s, 0);
    const int expected = check_calls(all, s);
    EXPECT_EQ(summary_value(r.out, "number of tests"), expected);
    EXPECT_EQ(summary_value(r.out, "successfull tests"), expected);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(SelftestRun, GpuSieveAddsItsKernelsOnlyFromTheMinimumExponent) {
  // The rows below 1055144 (the last group) run no "_gs" kernel with the default primes, so
  // that setting lies strictly between the CPU sieve and the low minimum exponent.
  int counts[3] = {};
  for (int i = 0; i < 3; ++i) {
    run(kSettings[i], 0);
    counts[i] = static_cast<int>(recorded_tf_calls.size());
  }
  int small_exponent_rows = 0;
  for (int i = 0; i < selftest_case_count; ++i) {
    if (selftest_cases[i].exponent < 1055144u) {
      ++small_exponent_rows;
      EXPECT_GT(expected_kernels(selftest_cases[i], kSettings[2]).size(),
                expected_kernels(selftest_cases[i], kSettings[1]).size())
          << "row " << i;
    }
  }
  ASSERT_GT(small_exponent_rows, 0);
  EXPECT_LT(counts[0], counts[1]);
  EXPECT_LT(counts[1], counts[2]);
}

TEST(SelftestRun, ShortRunCountsAndKernels) {
  const std::vector<int> rows(selftest_short_list, selftest_short_list + 9);
  for (const sieve_setting &s : kSettings) {
    SCOPED_TRACE(s.name);
    const run_result r = run(s, 1);
    EXPECT_EQ(check_calls(rows, s), s.short_run_tests);
    EXPECT_EQ(summary_value(r.out, "number of tests"), s.short_run_tests);
    EXPECT_EQ(r.status, 0);
    // The short run prints its summary only: no test case headers, no kernel table.
    EXPECT_EQ(r.out.find("testcase"), std::string::npos);
    EXPECT_EQ(r.out.find("kernel             |"), std::string::npos);
  }
}

TEST(SelftestRun, ShortListKernelListsWithTheGpuSieve) {
  run(kSettings[1], 1);
  // Kernels per short-list entry, in run order.
  const std::vector<int> all = {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9};
  const std::vector<int> all_but_71 = {10, 11, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9};
  const std::vector<std::vector<int>> expected = {
      all, all, all, all_but_71, all_but_71, all_but_71, {11, 3, 17, 9}, {11, 3}, {11, 3},
  };
  size_t call = 0;
  for (int entry = 0; entry < 9; ++entry) {
    const selftest_case &c = selftest_cases[selftest_short_list[entry]];
    std::vector<int> got;
    while (call < recorded_tf_calls.size() && recorded_tf_calls[call].exponent == c.exponent &&
           recorded_tf_calls[call].k_hint == c.k) {
      got.push_back(recorded_tf_calls[call++].kernel);
    }
    EXPECT_EQ(got, expected[entry]) << "short list entry " << entry;
  }
  EXPECT_EQ(call, recorded_tf_calls.size());
}

} // namespace
