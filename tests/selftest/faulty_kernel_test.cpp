// A kernel that computes wrongly is caught at start-up: kavrin-faulty is the program with
// barrett76_mul32's first reported factor off by one bit, and it must refuse to work.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/process.h"

namespace {

TEST(FaultyKernel, StartUpSelfTestFailsAndTheProgramStops) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", "GridSize=0\nSieveOnGPU=0\n");
  dir.write("worktodo.txt", "Factor=66362159,1,20\n");
  const auto r = testsupport::run_program(KAVRIN_FAULTY_BIN, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  // Short-list rows at bit levels 67 to 74 run barrett76_mul32: six wrong reports.
  const std::regex failure("ERROR: selftest failed for M(\\d+)!\n"
                           "  expected result: ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})\n"
                           "  reported result: ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})\n");
  int failures = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), failure), end; it != end; ++it) {
    const auto &m = *it;
    EXPECT_EQ(m[2], m[5]);
    EXPECT_EQ(m[3], m[6]);
    // The lowest bit is the only difference.
    EXPECT_EQ(std::stoul(m[4].str(), nullptr, 16) ^ std::stoul(m[7].str(), nullptr, 16), 1ul);
    ++failures;
  }
  EXPECT_EQ(failures, 6) << r.out;
  const std::regex summary("Selftest statistics\n"
                           "  number of tests           55\n"
                           "  successfull tests         49\n"
                           "  wrong factor reported     6\n"
                           "\n"
                           "selftest FAILED!\n"
                           "  random selftest offset was: \\d+\n\n$");
  EXPECT_TRUE(std::regex_search(r.out, summary)) << r.out;
  EXPECT_EQ(r.out.find("got assignment"), std::string::npos);
  EXPECT_FALSE(dir.exists("results.txt"));
  EXPECT_EQ(dir.read("worktodo.txt"), "Factor=66362159,1,20\n");
}

} // namespace
