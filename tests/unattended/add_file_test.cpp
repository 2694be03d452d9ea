// Work additions through the program, at verbosity 2: a worktodo.add present at start-up is
// seen by the start-up check and waited for, then appended to the work file byte for byte and
// deleted by the first check during the work, WorkFileAddDelay (30 s, the shortest) after the
// start. A file added only during the run would need two more checks (60 s more); the state
// machine behind both cases is unit-tested with the work files. Work that runs out before a
// check is due does not strand an add file: it is merged when the work ends and worked in the
// same run.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/process.h"
#include "support/child.h"
#include "unattended/fixture.h"

namespace unattended {
namespace {

TEST(WorkAdditions, FilePresentAtStartUpIsMergedAtTheFirstCheck) {
  const build &b = kavrin_4620();
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"WorkFileAddDelay", "30"}, {"CheckpointDelay", "30"}}));
  // Far more work than 30 s, on any machine (about a second a class with the vector
  // arithmetic on a fast core, 960 classes); the test stops it after the merge.
  const std::string work = "Factor=100069,1,58\n";
  const std::string added = "// added\nFactor=100003,1,30 // no line end";
  dir.write("worktodo.txt", work);
  dir.write("worktodo.add", added);

  child c(b.path, {"-v", "2"}, dir.path());
  const std::string seen = "checking for \"worktodo.add\"... found!\n"
                           "  -> will wait until next check of \"worktodo.add\"\n";
  ASSERT_TRUE(c.wait_for(seen, 120000)) << c.out();
  EXPECT_LT(c.out().find(seen), c.out().find("got assignment")) << c.out();
  EXPECT_TRUE(dir.exists("worktodo.add"));
  EXPECT_EQ(dir.read("worktodo.txt"), work);

  ASSERT_TRUE(c.wait_until([&] { return !dir.exists("worktodo.add"); }, 180000)) << c.out();
  EXPECT_EQ(dir.read("worktodo.txt"), work + added);
  c.signal(SIGINT);
  EXPECT_EQ(c.wait(120000), 0);
  const std::string merged = "checking for \"worktodo.add\"... found!\n"
                             "  -> adding \"worktodo.add\" to \"worktodo.txt\" now\n";
  const size_t at = c.out().find(merged);
  ASSERT_NE(at, std::string::npos) << c.out();
  EXPECT_FALSE(progress_lines(c.out().substr(0, at)).empty()) << "merged before any class";
  EXPECT_EQ(count_of(c.out(), "checking for \"worktodo.add\""), 2) << c.out();
  EXPECT_EQ(c.out().find("WARNING: process_add_file"), std::string::npos);
  EXPECT_EQ(dir.read("worktodo.txt"), work + added);
}

TEST(WorkAdditions, MergedWhenTheWorkRunsOut) {
  const build &b = kavrin_4620();
  struct end_case {
    const char *name;
    const char *work; // null: no work file
    bool during_run;  // the add file is written while the assignment runs, else before
  };
  const end_case cases[] = {
      // A few seconds of work, far less than the ten minutes a check takes to come due (the
      // default delay: the shortest, 30 s, is reached by a slow run on a loaded machine).
      {"written while the last assignment runs", "Factor=100069,1,40\n", true},
      {"present at start-up, nothing left to do", "// all done\n", false},
      {"present at start-up, no work file", nullptr, false},
  };
  const std::string added = "Factor=100003,1,30\n";
  const auto factors = oracle::values_of(oracle::factors_between(100003, 1, 30), true);
  ASSERT_FALSE(factors.empty());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    dir.write("kavrin.ini", quick_ini({{"WorkFileAddDelay", "600"}, {"CheckpointDelay", "30"}}));
    if (c.work) dir.write("worktodo.txt", c.work);
    if (!c.during_run) dir.write("worktodo.add", added);

    child run(b.path, {"-v", "2"}, dir.path());
    if (c.during_run) {
      ASSERT_TRUE(run.wait_for("got assignment: exp=100069", 120000)) << run.out();
      ASSERT_TRUE(run.pause()) << run.out();
      dir.write("worktodo.add", added);
      run.resume();
    }
    ASSERT_EQ(run.wait(180000), 0) << run.out();
    const std::string &out = run.out();
    const size_t merged = out.find("  -> adding \"worktodo.add\" to \"worktodo.txt\" now\n");
    ASSERT_NE(merged, std::string::npos) << out;
    const size_t worked = out.find("got assignment: exp=100003 bit_min=1 bit_max=30");
    ASSERT_NE(worked, std::string::npos) << out;
    EXPECT_LT(merged, worked);
    // Only the end of the work checked again: no check between classes came due.
    EXPECT_EQ(count_of(out, "checking for \"worktodo.add\""), 2) << out;
    EXPECT_EQ(out.find("WARNING: process_add_file"), std::string::npos) << out;
    // The program ends as before once nothing is left to merge.
    EXPECT_LT(worked, out.rfind("no valid assignment found in \"worktodo.txt\""));
    EXPECT_FALSE(dir.exists("worktodo.add"));
    EXPECT_EQ(dir.read("worktodo.txt").find("Factor="), std::string::npos)
        << dir.read("worktodo.txt");
    const std::string results = dir.read("results.txt");
    for (const auto &f : factors)
      EXPECT_NE(results.find("M100003 has a factor: " + f.get_str() + " "), std::string::npos)
          << results;
  }
}

} // namespace
} // namespace unattended
