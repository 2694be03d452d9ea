// The work addition check: the wait at the first sighting, the merge at the second (through a
// copy that replaces the work file), the file that disappears in between, the empty file, and
// the failures that switch the feature off, with the exact messages of verbosity 2 (and
// silence at verbosity 1).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/process.h"
#include "work/linked_work_file.h"
#include "work/add_file_messages.h"
#include "work/add_file.h"

namespace {

using namespace add_file_texts;
const std::string disabled = "         Disabled worktodo.add feature until restart of kavrin!\n";

// More than one 512-byte copy unit, with bytes that are no text at all.
std::string binary_content() {
  std::string s;
  for (int i = 0; i < 1300; ++i)
    s.push_back(static_cast<char>((i * 37) & 0xff));
  return s;
}

enum class user { leaves, writes, removes }; // what happens to the add file before a check

struct step {
  user action;
  std::string content; // for user::writes
  int state;           // add_file_state after the check
  std::string out;     // at verbosity 2
  std::string work;    // the work file after the check
  bool add_left;       // the add file is still there
};

struct scenario {
  const char *name;
  std::string work; // the work file at the start; the state starts at 0
  std::vector<step> steps;
};

const scenario scenarios[] = {
    {"absent", a59, {{user::leaves, "", 0, not_found, a59, false}}},
    {"seen twice, then merged",
     a59,
     {{user::writes, a61, 1, waiting, a59, true},
      {user::leaves, "", 0, adding, a59 + a61, false},
      {user::leaves, "", 0, not_found, a59 + a61, false}}},
    {"gone between the checks, waited for again",
     a59,
     {{user::writes, a61, 1, waiting, a59, true},
      {user::removes, "", 0, not_found, a59, false},
      {user::writes, a61, 1, waiting, a59, true},
      {user::leaves, "", 0, adding, a59 + a61, false}}},
    {"empty add file",
     a59,
     {{user::writes, "", 1, waiting, a59, true}, {user::leaves, "", 0, adding, a59, false}}},
    // Byte for byte, after the work file's own last line.
    {"appended unparsed",
     a59,
     {{user::writes, binary_content(), 1, waiting, a59, true},
      {user::leaves, "", 0, adding, a59 + binary_content(), false}}},
    // A work file whose last line has no line end gets one first, so that the last line and
    // the first added one stay two assignments.
    {"last line left open",
     "Factor=66362159,60,61",
     {{user::writes, a61, 1, waiting, "Factor=66362159,60,61", true},
      {user::leaves, "", 0, adding, a59 + a61, false}}},
    {"empty work file",
     "",
     {{user::writes, a61, 1, waiting, "", true}, {user::leaves, "", 0, adding, a61, false}}},
};

TEST(ProcessAddFile, StateMachine) {
  for (const int verbosity : {2, 1}) {
    for (const auto &s : scenarios) {
      SCOPED_TRACE(std::string(s.name) + " v" + std::to_string(verbosity));
      testsupport::temp_dir dir;
      dir.write("worktodo.txt", s.work);
      testsupport::scoped_chdir in_dir(dir.path());
      int state = 0;
      for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const step &st = s.steps[i];
        SCOPED_TRACE("check " + std::to_string(i + 1));
        if (st.action == user::writes) dir.write("worktodo.add", st.content);
        if (st.action == user::removes) std::filesystem::remove(dir.file("worktodo.add"));
        testsupport::stdout_capture cap;
        EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, verbosity), 0);
        EXPECT_EQ(cap.finish(), verbosity >= 2 ? st.out : "");
        EXPECT_EQ(state, st.state);
        EXPECT_EQ(dir.read("worktodo.txt"), st.work);
        EXPECT_EQ(dir.exists("worktodo.add"), st.add_left);
      }
      EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
      EXPECT_FALSE(dir.exists("worktodo.add.lck"));
    }
  }
}

// Each failure of the merge: its code, its warning with the reason on a line of its own before
// the disabling notice, the work file unchanged, no copy of ours left, and the add file left in
// place so that nothing is lost.
TEST(ProcessAddFile, FailuresOfTheMerge) {
  struct failure_case {
    const char *name;
    void (*setup)(const testsupport::temp_dir &);
    int result;
    std::string warning;
  };
  const failure_case cases[] = {
      {"work file cannot be opened for appending",
       [](const testsupport::temp_dir &d) {
         std::filesystem::create_directory(d.file("worktodo.txt"));
         d.write("worktodo.add", a61);
       },
       3, "WARNING: process_add_file() could not open \"worktodo.txt\": Is a directory\n"},
      // Where the copy is to be made stands something else.
      {"copy cannot be created",
       [](const testsupport::temp_dir &d) {
         d.write("worktodo.txt", a59);
         std::filesystem::create_directory(d.file("__worktodo__.tmp"));
         d.write("worktodo.add", a61);
       },
       3, "WARNING: process_add_file() could not open \"__worktodo__.tmp\": Is a directory\n"},
      // The disk fills up while the copy is written (the copy's name leads to /dev/full): the
      // short copy must not replace the work file.
      {"copy on a full disk",
       [](const testsupport::temp_dir &d) {
         d.write("worktodo.txt", a59);
         ASSERT_EQ(symlink("/dev/full", d.file("__worktodo__.tmp").c_str()), 0);
         d.write("worktodo.add", a61);
       },
       8,
       "WARNING: process_add_file() could not write to \"worktodo.txt\": No space left on "
       "device\n"},
      {"add file cannot be read",
       [](const testsupport::temp_dir &d) {
         d.write("worktodo.txt", a59);
         std::filesystem::create_directory(d.file("worktodo.add"));
       },
       7, "WARNING: process_add_file() could not read from \"worktodo.add\": Is a directory\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    c.setup(dir);
    testsupport::scoped_chdir in_dir(dir.path());
    int state = 1;
    testsupport::stdout_capture cap;
    EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 2), c.result);
    EXPECT_EQ(cap.finish(), adding + c.warning + disabled);
    EXPECT_EQ(state, 0);
    if (std::filesystem::is_regular_file(dir.file("worktodo.txt"))) {
      EXPECT_EQ(dir.read("worktodo.txt"), a59);
    }
    EXPECT_TRUE(dir.exists("worktodo.add"));
    if (std::filesystem::is_regular_file(dir.file("worktodo.add"))) {
      EXPECT_EQ(dir.read("worktodo.add"), a61);
    }
    // Our copy is gone (where it was a link, the link we wrote through); a directory that
    // stood in its place is not ours to take.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("__worktodo__.tmp")));
    EXPECT_FALSE(std::filesystem::is_regular_file(dir.file("__worktodo__.tmp")));
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
    EXPECT_FALSE(dir.exists("worktodo.add.lck"));
  }
}

// A work file that is a symbolic link to a client's shared file: the merged copy replaces the
// target, the link stays a link, and the target keeps its permission bits and its owner and
// group.
TEST(ProcessAddFile, MergesAtTheLinkTargetKeepingItsPermissions) {
  testsupport::temp_dir dir;
  const testsupport::linked_work_file work(dir, a59);
  dir.write("worktodo.add", a61);
  testsupport::scoped_chdir in_dir(dir.path());
  int state = 1;
  EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 1), 0);
  work.expect_rewritten_to(a59 + a61);
  EXPECT_FALSE(dir.exists("worktodo.add"));
}

// A missing work file is created by the merge, as an append would create it.
TEST(ProcessAddFile, MissingWorkFileIsCreated) {
  testsupport::temp_dir dir;
  dir.write("worktodo.add", a61);
  testsupport::scoped_chdir in_dir(dir.path());
  int state = 1;
  EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 1), 0);
  EXPECT_EQ(dir.read("worktodo.txt"), a61);
  EXPECT_FALSE(dir.exists("worktodo.add"));
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
}

// A work file the user made read-only is not ours to change: the merge fails as an append
// would, and the file is not replaced by a writable copy either. Root may write any file, so
// under root the check runs in a child process as an ordinary user (nobody).
TEST(ProcessAddFile, ReadOnlyWorkFile) {
  testsupport::temp_dir dir;
  dir.write("worktodo.txt", a59);
  dir.write("worktodo.add", a61);
  ASSERT_EQ(chmod(dir.file("worktodo.txt").c_str(), 0444), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  }
  const std::string out_file = dir.file("out");
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || dup2(out, 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(100);
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(101);
    int state = 1;
    const int result = process_add_file("worktodo.txt", "worktodo.add", &state, 2);
    std::fflush(stdout);
    _exit(state == 0 ? result : 102);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(dir.read("out"),
            adding +
                "WARNING: process_add_file() could not open \"worktodo.txt\": Permission denied\n" +
                disabled);
  EXPECT_EQ(dir.read("worktodo.txt"), a59);
  EXPECT_EQ(dir.read("worktodo.add"), a61);
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
  EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
  EXPECT_FALSE(dir.exists("worktodo.add.lck"));
  // Still the user's read-only file, not a copy renamed over it.
  struct stat st;
  ASSERT_EQ(stat(dir.file("worktodo.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

} // namespace
