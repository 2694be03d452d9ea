// The work addition check: the wait at the first sighting, the merge at the second, the file
// that disappears in between, the empty file, and the failures that switch the feature off,
// with the exact messages of verbosity 2 (and silence at verbosity 1).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/process.h"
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
// the disabling notice, and
// the add file left in place so that nothing is lost.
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
      {"work file on a full disk",
       [](const testsupport::temp_dir &d) {
         ASSERT_EQ(symlink("/dev/full", d.file("worktodo.txt").c_str()), 0);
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
    EXPECT_TRUE(dir.exists("worktodo.add"));
    if (std::filesystem::is_regular_file(dir.file("worktodo.add"))) {
      EXPECT_EQ(dir.read("worktodo.add"), a61);
    }
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
    EXPECT_FALSE(dir.exists("worktodo.add.lck"));
  }
}

TEST(ProcessAddFile, ReadOnlyWorkFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root may append to a read-only file";
  testsupport::temp_dir dir;
  dir.write("worktodo.txt", a59);
  dir.write("worktodo.add", a61);
  ASSERT_EQ(chmod(dir.file("worktodo.txt").c_str(), 0444), 0);
  testsupport::scoped_chdir in_dir(dir.path());
  int state = 1;
  testsupport::stdout_capture cap;
  EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 2), 3);
  EXPECT_EQ(cap.finish(),
            adding +
                "WARNING: process_add_file() could not open \"worktodo.txt\": Permission denied\n" +
                disabled);
  EXPECT_EQ(dir.read("worktodo.txt"), a59);
  EXPECT_EQ(dir.read("worktodo.add"), a61);
}

} // namespace
