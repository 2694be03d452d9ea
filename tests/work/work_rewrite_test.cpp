// The rewrite of the work file after a stage: the rewritten line, the lines removed with a
// finished assignment, long lines carried whole, and the failures that must leave the work
// file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/capture.h"
#include "support/process.h"
#include "work/work_rewrite.h"

namespace {

struct rewrite_case {
  const char *name;
  std::string before;
  unsigned int exponent;
  int bit_min, bit_max, new_bit_min;
  int result;
  std::string after; // the work file afterwards; for results other than 0 it equals `before`
};

const std::string a59 = "Factor=66362159,60,61\n";
const std::string a61 = "Factor=66362161,70,71\n";
// Longer than one 100-character piece; the one with a tab continues as a second reader line.
const std::string long1 = "// " + std::string(140, 'a') + "\n";
const std::string long2 = "Factor=66362161,70,74 " + std::string(100, 'b') + "\tmore,stuff\n";
const std::string long3 = std::string(180, 'c'); // the last line, without a line end

const rewrite_case rewrite_cases[] = {
    {"rewrite keeps key and tail", "Factor=N/A,66362159,70,74 // x\n", 66362159, 70, 74, 71, 0,
     "Factor=N/A,66362159,71,74 // x\n"},
    {"rewrite normalises the head", "  factor=M66362159,70,74\n", 66362159, 70, 74, 71, 0,
     "Factor=66362159,71,74\n"},
    {"rewrite drops an empty key", "Factor=,66362159,70,74\n", 66362159, 70, 74, 71, 0,
     "Factor=66362159,71,74\n"},
    {"rewrite keeps CR LF and a missing last line end",
     "Factor=66362159,70,74\r\nFactor=66362161,70,74", 66362161, 70, 74, 73, 0,
     "Factor=66362159,70,74\r\nFactor=66362161,73,74"},
    {"rewrite ignores text around the numbers", "Factor=K,66362159 x, 70 y,\t74 tail\n", 66362159,
     70, 74, 72, 0, "Factor=K,66362159,72,74 tail\n"},
    {"rewrite leaves every other line alone",
     "// c\n\njunk\n" + a59 + "Factor=66362159,70,74\n" + a61, 66362159, 70, 74, 71, 0,
     "// c\n\njunk\n" + a59 + "Factor=66362159,71,74\n" + a61},
    {"long lines are carried whole", long1 + "Factor=66362161,70,74\n" + long2 + long3, 66362161,
     70, 74, 71, 0, long1 + "Factor=66362161,71,74\n" + long2 + long3},
    {"remove takes the lines after the previous assignment", a59 + "// next\n\n" + a61 + "// end\n",
     66362161, 70, 71, 0, 0, a59 + "// end\n"},
    {"remove without a previous assignment stops at the first blank line",
     "// header\n\n// next\n" + a61, 66362161, 70, 71, 0, 0, "// header\n\n"},
    {"the first blank line counts, not the nearest", "// a\n\n// b\n\n// c\n" + a61, 66362161, 70,
     71, 0, 0, "// a\n\n"},
    {"remove with neither takes the line alone", "// header\n" + a61, 66362161, 70, 71, 0, 0,
     "// header\n"},
    {"remove drops invalid and long lines before it", a59 + "junk\n" + long1 + a61 + long3,
     66362161, 70, 71, 0, 0, a59 + long3},
    {"remove of the first line", a61 + a59, 66362161, 70, 71, 0, 0, a59},
    {"only the first of identical lines", a61 + a61, 66362161, 70, 71, 0, 0, a61},
    {"the key is not compared", "Factor=ABC,66362161,70,71\n" + a59, 66362161, 70, 71, 0, 0, a59},
    {"new bit_min equal to bit_max removes", a61 + a59, 66362161, 70, 71, 71, 0, a59},
    {"new bit_min equal to bit_min removes", a61 + a59, 66362161, 70, 71, 70, 0, a59},
    {"bit_max differs", a61, 66362161, 70, 72, 0, 5, a61},
    {"exponent differs", a61, 66362159, 70, 71, 0, 5, a61},
    // A line longer than a piece cannot be the assignment, whatever its first piece says.
    {"a too-long line never matches", long2, 66362161, 70, 74, 71, 5, long2},
    {"empty file", "", 66362161, 70, 71, 0, 5, ""},
};

TEST(ModifyAssignment, RewritesAndRemovals) {
  for (const auto &c : rewrite_cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    dir.write("worktodo.txt", c.before);
    testsupport::scoped_chdir in_dir(dir.path());
    testsupport::stdout_capture cap;
    const int r =
        modify_assignment("worktodo.txt", c.exponent, c.bit_min, c.bit_max, c.new_bit_min);
    EXPECT_EQ(cap.finish(), "");
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(dir.read("worktodo.txt"), c.after);
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
    if (r == 0) {
      EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
    }
  }
}

TEST(ModifyAssignment, ClearRemovesTheLine) {
  testsupport::temp_dir dir;
  dir.write("worktodo.txt", a59 + "// x\n" + a61);
  testsupport::scoped_chdir in_dir(dir.path());
  EXPECT_EQ(clear_assignment("worktodo.txt", 66362161, 70, 71), 0);
  EXPECT_EQ(dir.read("worktodo.txt"), a59);
}

// Whatever fails, the work file keeps its content: the copy only ever replaces it whole.
TEST(ModifyAssignment, FailuresLeaveTheWorkFile) {
  const std::string work = a59 + a61;
  {
    SCOPED_TRACE("no work file");
    testsupport::temp_dir dir;
    testsupport::scoped_chdir in_dir(dir.path());
    EXPECT_EQ(clear_assignment("worktodo.txt", 66362161, 70, 71), 3);
    EXPECT_FALSE(dir.exists("worktodo.txt"));
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
  }
  {
    SCOPED_TRACE("copy cannot be created");
    testsupport::temp_dir dir;
    dir.write("worktodo.txt", work);
    std::filesystem::create_directory(dir.file("__worktodo__.tmp"));
    testsupport::scoped_chdir in_dir(dir.path());
    EXPECT_EQ(clear_assignment("worktodo.txt", 66362161, 70, 71), 4);
    EXPECT_EQ(dir.read("worktodo.txt"), work);
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
  }
  {
    // The disk fills up while the copy is written: the short copy must not replace the file.
    SCOPED_TRACE("copy cannot be written");
    testsupport::temp_dir dir;
    dir.write("worktodo.txt", work);
    ASSERT_EQ(symlink("/dev/full", dir.file("__worktodo__.tmp").c_str()), 0);
    testsupport::scoped_chdir in_dir(dir.path());
    EXPECT_EQ(modify_assignment("worktodo.txt", 66362161, 70, 71, 0), 4);
    EXPECT_EQ(dir.read("worktodo.txt"), work);
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
  }
}

// A rename across file systems fails; the work file must still be there, unchanged.
TEST(ModifyAssignment, FailedReplaceLeavesTheWorkFile) {
  testsupport::temp_dir here;
  const std::string other_root = "/dev/shm";
  struct stat a, b;
  if (stat(here.path().c_str(), &a) != 0 || stat(other_root.c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    GTEST_SKIP() << "needs a second file system at " << other_root;
  }
  std::string there = other_root + "/kavrin-work-XXXXXX";
  ASSERT_NE(mkdtemp(there.data()), nullptr);
  const std::string work_file = there + "/worktodo.txt";
  {
    std::FILE *f = std::fopen(work_file.c_str(), "w");
    std::fputs((a59 + a61).c_str(), f);
    std::fclose(f);
  }
  testsupport::scoped_chdir in_dir(here.path());
  EXPECT_EQ(clear_assignment(work_file.c_str(), 66362161, 70, 71), 6);
  std::FILE *f = std::fopen(work_file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[256] = "";
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), a59 + a61);
  EXPECT_EQ(here.read("__worktodo__.tmp"), a59); // the finished copy is kept for the user
  EXPECT_FALSE(std::filesystem::exists(work_file + ".lck"));
  std::filesystem::remove_all(there);
}

} // namespace
