// The rewrite of the work file after a stage: the rewritten line, the lines removed with a
// finished assignment, long lines carried whole, and the failures that must leave the work
// file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/capture.h"
#include "support/process.h"
#include "work/linked_work_file.h"
#include "work/work_rewrite.h"

namespace {

struct rewrite_case {
  const char *name;
  std::string before;
  unsigned int exponent;
  int bit_min, bit_max, new_bit_min;
  int result;
  std::string after; // the work file afterwards; for results other than 0 it equals `before`
  std::string output = "";
};

const std::string a59 = "Factor=66362159,60,61\n";
const std::string a61 = "Factor=66362161,70,71\n";
// Longer than one 100-character piece; the one with a tab continues as a second reader line.
const std::string long1 = "// " + std::string(140, 'a') + "\n";
const std::string long2 = "Factor=66362161,70,74 " + std::string(100, 'b') + "\tmore,stuff\n";
const std::string long3 = std::string(180, 'c'); // the last line, without a line end

// Lines at the reader's piece length: raised from bit_min 9 to 10 the first would fill the
// piece exactly, the second would run past it and become a too-long line that is skipped.
const std::string near99 = "Factor=100003,9,70 " + std::string(79, 'c') + "\n";
const std::string near100 = "Factor=100003,9,70 " + std::string(80, 'c') + "\n";
// Longer than a piece (its known factors make it one line), ended by a lone CR: the new head is
// five characters shorter, so the raised line would fit into a piece and run on into the next.
const std::string list_cr =
    "factor=  K,M66362159, 70 ,74,\"" + std::string(40, '1') + "," + std::string(29, '2') + "\"\r";
std::string kept_warning(int new_bit_min) {
  return "WARNING: line 1 of \"worktodo.txt\" kept as it stands: with bit_min " +
         std::to_string(new_bit_min) + " it would no longer read as the same assignment\n";
}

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
    // Comments go with the assignment; lines of other work types and lines we cannot read are
    // someone else's and stay.
    {"remove keeps other work types and invalid lines before it",
     a59 + "// mine\nPRP=N/A,1,2,66362161,-1\njunk\n" + long1 + "Pminus1=1,2,66362161,-1,1,2\n" +
         a61 + long3,
     66362161, 70, 71, 0, 0,
     a59 + "PRP=N/A,1,2,66362161,-1\njunk\nPminus1=1,2,66362161,-1,1,2\n" + long3},
    {"remove keeps a line with a NUL byte and the next line", std::string("x\0y\n", 4) + a61 + a59,
     66362161, 70, 71, 0, 0, std::string("x\0y\n", 4) + a59},
    {"rewrite after a line with a NUL byte", std::string("Factor=1\0\n", 10) + a61, 66362161, 70,
     71, 0, 0, std::string("Factor=1\0\n", 10)},
    {"rewrite keeps the byte-order mark",
     "\xEF\xBB\xBF"
     "Factor=66362159,70,74\n",
     66362159, 70, 74, 71, 0,
     "\xEF\xBB\xBF"
     "Factor=66362159,71,74\n"},
    {"rewrite keeps a list of known factors longer than a piece",
     "Factor=K,66362159,70,74,\"" + std::string(60, '1') + "," + std::string(60, '2') + "\"\n" +
         a59,
     66362159, 70, 74, 71, 0,
     "Factor=K,66362159,71,74,\"" + std::string(60, '1') + "," + std::string(60, '2') + "\"\n" +
         a59},
    {"rewrite keeps the known factors", "Factor=K,66362159,70,74,\"123,45\" // x\n", 66362159, 70,
     74, 71, 0, "Factor=K,66362159,71,74,\"123,45\" // x\n"},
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
    // A raise is written only where the reader will read it as the raised line; otherwise the
    // line stays (the finished levels are worked again, nothing is lost).
    {"a raise to the piece's full length", near99 + a59, 100003, 9, 70, 10, 0,
     "Factor=100003,10,70 " + std::string(79, 'c') + "\n" + a59},
    {"a raise past the piece's length keeps the line", near100 + a59, 100003, 9, 70, 10, 0,
     near100 + a59, kept_warning(10)},
    {"a shorter line that would join the next keeps the line", list_cr + a59, 66362159, 70, 74, 71,
     0, list_cr + a59, kept_warning(71)},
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
    EXPECT_EQ(cap.finish(), c.output);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(dir.read("worktodo.txt"), c.after);
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
    EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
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
  // The disk fills up while the copy is written: the short copy must not replace the file,
  // and the reason is the full disk, also where a write met it before the last flush (a work
  // file longer than the stdio buffer).
  for (const std::string &before : {work, std::string(20000, '\n') + work}) {
    SCOPED_TRACE("copy cannot be written, " + std::to_string(before.size()) + " bytes");
    testsupport::temp_dir dir;
    dir.write("worktodo.txt", before);
    ASSERT_EQ(symlink("/dev/full", dir.file("__worktodo__.tmp").c_str()), 0);
    testsupport::scoped_chdir in_dir(dir.path());
    EXPECT_EQ(modify_assignment("worktodo.txt", 66362159, 60, 61, 0), MODIFY_WRITE_FAILED);
    EXPECT_EQ(modify_error_number(), ENOSPC);
    EXPECT_EQ(dir.read("worktodo.txt"), before);
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
    // Our copy does not stay behind (here: the name we wrote through).
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("__worktodo__.tmp")));
  }
}

// A copy that a crash left is removed at start-up where the rewrite makes it, beside the work
// file's real place; the same name elsewhere, or anything but a regular file there, stays.
TEST(ModifyAssignment, StaleCopyRemovedBesideTheRealFile) {
  testsupport::temp_dir dir;
  const testsupport::linked_work_file work(dir, a59);
  dir.write("client/__worktodo__.tmp", "Factor=torn");
  dir.write("__worktodo__.tmp", "someone's");
  remove_stale_work_temp(dir.file("worktodo.txt").c_str());
  EXPECT_FALSE(dir.exists("client/__worktodo__.tmp"));
  EXPECT_EQ(dir.read("__worktodo__.tmp"), "someone's");
  std::filesystem::create_directory(dir.file("client/__worktodo__.tmp"));
  remove_stale_work_temp(dir.file("worktodo.txt").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("client/__worktodo__.tmp")));
}

// A work file on another file system than the current directory is rewritten there: the copy
// is made beside it, so the rename that replaces it stays within its file system.
TEST(ModifyAssignment, WorkFileOnAnotherFileSystem) {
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
  EXPECT_EQ(clear_assignment(work_file.c_str(), 66362161, 70, 71), 0);
  std::FILE *f = std::fopen(work_file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[256] = "";
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), a59);
  EXPECT_FALSE(here.exists("__worktodo__.tmp"));
  EXPECT_FALSE(std::filesystem::exists(there + "/__worktodo__.tmp"));
  EXPECT_FALSE(std::filesystem::exists(work_file + ".lck"));
  std::filesystem::remove_all(there);
}

// A work file that is a symbolic link to a client's shared file: the target is rewritten, the
// link stays, and the target keeps its permission bits and its owner and group.
TEST(ModifyAssignment, SymbolicLinkAndPermissionsStay) {
  testsupport::temp_dir dir;
  const testsupport::linked_work_file work(dir, a59 + a61);
  testsupport::scoped_chdir in_dir(dir.path());
  EXPECT_EQ(clear_assignment("worktodo.txt", 66362159, 60, 61), 0);
  work.expect_rewritten_to(a61);
}

} // namespace
