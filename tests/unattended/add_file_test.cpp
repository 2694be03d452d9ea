// Work additions through the program, at verbosity 2: a worktodo.add present at start-up is
// seen by the start-up check and waited for, then appended to the work file byte for byte and
// deleted by the first check during the work, WorkFileAddDelay (30 s, the shortest) after the
// start. A file added only during the run would need two more checks (60 s more); the state
// machine behind both cases is unit-tested with the work files.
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

} // namespace
} // namespace unattended
