// A failing GPU, simulated by the host backend's injected faults (KAVRIN_HOST_FAULT), ends
// the program cleanly and loses nothing: a device fault in the CPU-sieve run, in the
// GPU-sieve run, during the start-up self-test or in a copy, and a second false factor in
// one range, each end with the message and status 1, the work file as it was, the checkpoint
// of the classes done kept, and only true factors in results.txt; a second run without the
// fault then finishes the range with exactly the factors a GMP search finds. A single false
// factor is caught, kept out of the results, and its class runs again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration/kavrin_run.h"
#include "support/oracle.h"

namespace {

using e2e::build;

// Three factors below 2^47, k = 32 and 27752 in class 32 and k = 36 in class 36 of 420; every
// class of the 420-class build runs one grid.
constexpr std::uint32_t p = 2010664153;
const std::string work = "Factor=2010664153,1,47\n";

std::string ini(bool gpu_sieve) {
  return std::string("GridSize=0\nSieveOnGPU=") + (gpu_sieve ? "1" : "0") +
         "\nCheckpoints=1\nCheckpointDelay=0\nStopAfterFactor=0\nStages=0\nWorkFileAddDelay=0\n";
}

// The grid size follows the worker count (GridSize=0), and with it the count of launches the
// fault numbers below point into: the count is fixed, whatever cores the machine has.
testsupport::run_result run(const testsupport::temp_dir &dir, const std::string &fault) {
  std::vector<std::string> env = {"KAVRIN_HOST_THREADS=2"};
  if (!fault.empty()) env.push_back("KAVRIN_HOST_FAULT=" + fault);
  return testsupport::run_program(e2e::binary_path(build::classes_420), {}, dir.path(), env);
}

std::vector<std::string> true_factors() {
  std::vector<std::string> out;
  for (const auto &f : oracle::factors(p, 1, oracle::k_for_bit_level(p, 47)))
    out.push_back(f.f.get_str());
  return out;
}

std::vector<std::string> reported(const std::string &results) {
  std::vector<std::string> out;
  for (const auto &line : e2e::factor_lines(results))
    out.push_back(line.factor);
  return out;
}

void expect_subset_of_true_factors(const std::vector<std::string> &found) {
  const auto all = true_factors();
  for (const auto &f : found)
    EXPECT_NE(std::find(all.begin(), all.end(), f), all.end()) << f << " is no factor";
}

// A run without faults finishes what is left and the results hold every factor once.
void expect_resume_completes(const testsupport::temp_dir &dir) {
  const auto r = run(dir, "");
  ASSERT_EQ(r.status, 0) << r.out;
  auto found = reported(dir.read("results.txt"));
  std::sort(found.begin(), found.end());
  auto want = true_factors();
  std::sort(want.begin(), want.end());
  EXPECT_EQ(found, want);
  const auto ranges = e2e::range_lines(dir.read("results.txt"));
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].factors, 3);
  EXPECT_FALSE(dir.exists("M2010664153.ckp"));
}

struct fault_case {
  const char *name;
  const char *fault;
  bool gpu_sieve;
  bool in_selftest; // nothing of the work has started
  const char *message;
};

const char *const illegal_address =
    "ERROR: cudaGetLastError() returned 700: an illegal memory access was encountered\n";

// The start-up self-test makes 55 launches and 110 copies with the CPU sieve, between 200
// and 250 launches with the GPU sieve, and reports 55 factors with the CPU sieve; the work
// has 96 classes of one grid (with the GPU sieve three launches) and two copies each.
const fault_case cases[] = {
    {"CpuSieveRun", "100", false, false, illegal_address},
    {"GpuSieveRun", "350", true, false, illegal_address},
    {"SelfTest", "1", false, true, illegal_address},
    {"Copy", "copy:200", false, false, illegal_address},
    // The first factor of the work (class 32) and the first of its second run.
    {"SecondFalseFactor", "bad-factor:56,bad-factor:58", false, false,
     "ERROR: the GPU reported 128682505795 as a factor of M2010664153 in class 32, but it is "
     "none\n"
     "       a second false factor in this range: the GPU is not reliable\n"},
};

void PrintTo(const fault_case &c, std::ostream *os) {
  *os << c.name;
}

class DeviceFaultRun : public ::testing::TestWithParam<fault_case> {};

TEST_P(DeviceFaultRun, EndsCleanlyAndLosesNothing) {
  const fault_case &c = GetParam();
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", ini(c.gpu_sieve));
  dir.write("worktodo.txt", work);
  const auto r = run(dir, c.fault);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("worktodo.txt"), work);
  EXPECT_TRUE(e2e::range_lines(dir.read("results.txt")).empty());
  expect_subset_of_true_factors(reported(dir.read("results.txt")));
  if (c.in_selftest) {
    EXPECT_EQ(r.out.find("got assignment"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("results.txt"));
  } else {
    EXPECT_TRUE(dir.exists("M2010664153.ckp")) << r.out;
  }
  expect_resume_completes(dir);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFaultRun, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FalseFactor, IsCaughtAndItsClassRunsAgain) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", ini(false));
  dir.write("worktodo.txt", work);
  const auto r = run(dir, "bad-factor:56");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ERROR: the GPU reported 128682505795 as a factor of M2010664153 in "
                       "class 32, but it is none\n"
                       "       the GPU is not reliable (overclocked, overheating?): class 32 "
                       "runs again\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("has a factor: 128682505795"), std::string::npos) << r.out;
  auto found = reported(dir.read("results.txt"));
  std::sort(found.begin(), found.end());
  auto want = true_factors();
  std::sort(want.begin(), want.end());
  EXPECT_EQ(found, want) << "each true factor once, the false one not at all";
  const auto ranges = e2e::range_lines(dir.read("results.txt"));
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].factors, 3);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
}

} // namespace
