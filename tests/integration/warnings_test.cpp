// The warnings of the two input files, through the built program: each ignored line of the
// work file is reported once in a run however many assignments make it read the file again
// (later reads count what they leave out), kavrin.ini's byte-order mark does not hide its
// first key, and a key given twice is pointed out once while its first value counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "integration/kavrin_run.h"

namespace {

// The lines of the screen about the work file's ignored lines, in order.
std::vector<std::string> work_file_warnings(const std::string &out) {
  std::vector<std::string> found;
  for (const auto &line : e2e::split_lines(out)) {
    if (line.find("\"worktodo.txt\"") != std::string::npos ||
        line.rfind("WARNING: exponents", 0) == 0 || line.rfind("         Ignoring TF", 0) == 0)
      found.push_back(line);
  }
  return found;
}

// 101 lines of another work type (the last one a copy of the first), an assignment the
// check rejects, then three assignments with one more foreign line between the first two.
// Each finished assignment is removed, so that line moves up once it is reached.
TEST(WorkFileWarnings, EachIgnoredLineOnceOverSeveralAssignments) {
  std::string work;
  for (int i = 0; i < 100; ++i)
    work += "PRP=N/A,1,2," + std::to_string(100019 + 2 * i) + ",-1,75,0\n";
  work += "PRP=N/A,1,2,100019,-1,75,0\n"
          "Factor=5,64,65\n"
          "Factor=100043,1,18\n"
          "Test=100057,60\n"
          "Factor=100003,1,18\n"
          "Factor=100769,1,18\n";
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", e2e::quick_ini());
  dir.write("worktodo.txt", work);
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {}, 2);

  std::vector<std::string> expected;
  for (int i = 1; i <= 101; ++i) {
    expected.push_back("WARNING: ignoring line " + std::to_string(i) +
                       " in \"worktodo.txt\"! Reason: doesn't begin with Factor=");
  }
  expected.insert(expected.end(),
                  {"WARNING: exponents < 100000 are not supported!",
                   "         Ignoring TF M5 from 2^64 to 2^65!",
                   "WARNING: ignoring line 102 in \"worktodo.txt\"! Reason: invalid data",
                   // the second read: the line between the assignments, now line 103
                   "WARNING: ignoring line 103 in \"worktodo.txt\"! Reason: doesn't begin with "
                   "Factor=",
                   "WARNING: 102 ignored lines in \"worktodo.txt\" not shown again",
                   "WARNING: 103 ignored lines in \"worktodo.txt\" not shown again",
                   // the last read, which finds no assignment
                   "WARNING: 103 ignored lines in \"worktodo.txt\" not shown again",
                   "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\""});
  EXPECT_EQ(work_file_warnings(run.out), expected) << run.out;
  EXPECT_EQ(dir.read("worktodo.txt").find("Factor=1"), std::string::npos);
}

TEST(ConfigFileWarnings, ByteOrderMarkBeforeTheFirstKey) {
  testsupport::temp_dir dir;
  // Without its first key the GPU sieve would be on, which refuses this exponent.
  dir.write("kavrin.ini", "\xEF\xBB\xBF" + e2e::quick_ini({"SieveOnGPU=0"}));
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {"-tf", "100043", "1", "18"}, 2);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("SieveOnGPU"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("M100043 has a factor: 200087\n"), std::string::npos) << run.out;
}

struct repeated_case {
  const char *name;
  std::vector<std::string> first; // placed before the quick settings
  const char *again;              // appended after them
  const char *warning;
  const char *screen; // the setting as "Runtime options" shows it
};

// quick_ini writes its six settings below the overrides, so the repeated line is line 9.
const repeated_case repeated_cases[] = {
    {"integer key",
     {"SievePrimes=5000", "SievePrimesAdjust=0"},
     "SievePrimes=7000\n",
     "WARNING: SievePrimes is given more than once in kavrin.ini (lines 1 and 9), using line 1\n",
     "  SievePrimes               5000\n"},
    {"first value unreadable",
     {"SievePrimes=many", "SievePrimesAdjust=0"},
     "SievePrimes=7000\n",
     "WARNING: SievePrimes is given more than once in kavrin.ini (lines 1 and 9), using line 9\n",
     "  SievePrimes               7000\n"},
    {"text key",
     {"V5UserID=alice", "ComputerID=box"},
     "V5UserID=bob\n",
     "WARNING: V5UserID is given more than once in kavrin.ini (lines 1 and 9), using line 1\n",
     "  V5UserID                  alice\n"},
};

TEST(ConfigFileWarnings, KeyGivenTwiceWarnsOnceAndTheFirstCounts) {
  for (const auto &c : repeated_cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    dir.write("kavrin.ini", e2e::quick_ini(c.first) + c.again);
    const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {"-tf", "100043", "1", "18"}, 2);
    EXPECT_EQ(run.status, 0) << run.out;
    const auto at = run.out.find(c.warning);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("more than once", at + std::strlen(c.warning)), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
  }
}

} // namespace
