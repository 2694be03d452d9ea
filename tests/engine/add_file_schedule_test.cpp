// When the work addition checks happen: the first factoring run starts the check timer, the
// start-up check leaves it alone, checks between classes wait for add_file_delay seconds and
// merge only a file unchanged since its first sighting, the end of the work merges a present
// file once a second look finds it unchanged, and a failure switches the feature off for the
// rest of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/capture.h"
#include "support/process.h"
#include "work/add_file_messages.h"
#include "engine/add_file_schedule.h"

namespace {

using namespace add_file_texts;

// A check time no clock reading can produce, to see whether a call set it.
const timeval32 marker{-1000000, 0};

bool is_marker(const timeval32 &t) {
  return t.tv_sec == marker.tv_sec && t.tv_usec == 0;
}

// Pretends the last check was `seconds` earlier than it was.
void backdate(int seconds) {
  add_file_check_time()->tv_sec -= seconds;
}

class Schedule : public ::testing::Test {
protected:
  void SetUp() override {
    mystuff_init(&m);
    m.verbosity = 2;
    m.add_file_delay = 600;
    dir.write("worktodo.txt", a59);
  }
  std::string between_classes() {
    testsupport::stdout_capture cap;
    add_file_between_classes(&m);
    return cap.finish();
  }
  std::string at_startup() {
    testsupport::stdout_capture cap;
    add_file_at_startup(&m);
    return cap.finish();
  }
  bool at_end(std::string *out) {
    testsupport::stdout_capture cap;
    const bool merged = add_file_at_end_of_work(&m);
    *out = cap.finish();
    return merged;
  }
  mystuff_t m;
  testsupport::temp_dir dir;
  testsupport::scoped_chdir in_dir{dir.path()};
};

TEST_F(Schedule, OnlyTheFirstRunStartsTheTimer) {
  *add_file_check_time() = marker;
  add_file_run_started(&m);
  EXPECT_EQ(m.add_file_state, 0);
  EXPECT_FALSE(is_marker(*add_file_check_time()));
  *add_file_check_time() = marker;
  m.add_file_state = 1;
  add_file_run_started(&m);
  EXPECT_EQ(m.add_file_state, 1);
  EXPECT_TRUE(is_marker(*add_file_check_time()));
}

TEST_F(Schedule, BetweenClassesAfterTheDelay) {
  add_file_run_started(&m);
  EXPECT_EQ(between_classes(), ""); // not due yet
  backdate(600);
  EXPECT_EQ(between_classes(), not_found);
  EXPECT_EQ(between_classes(), ""); // the check restarted the timer
  m.add_file_delay = 0;
  backdate(100000);
  EXPECT_EQ(between_classes(), ""); // switched off
}

TEST_F(Schedule, StartupCheckKeepsTheTimer) {
  m.add_file_state = 0;
  *add_file_check_time() = marker;
  dir.write("worktodo.add", a61);
  EXPECT_EQ(at_startup(), waiting);
  EXPECT_EQ(m.add_file_state, 1);
  EXPECT_TRUE(is_marker(*add_file_check_time()));
  m.add_file_delay = 0;
  EXPECT_EQ(at_startup(), "");
  EXPECT_EQ(m.add_file_state, 1);
}

// The life of an add file present at start-up: the self-test's run starts the timer, the
// start-up check waits for it, and the first due check between classes merges it.
TEST_F(Schedule, PresentAtStartupMergedAtTheFirstDueCheck) {
  dir.write("worktodo.add", a61);
  add_file_run_started(&m); // the start-up self-test
  EXPECT_EQ(at_startup(), waiting);
  EXPECT_EQ(between_classes(), "");
  EXPECT_EQ(dir.read("worktodo.txt"), a59);
  backdate(600);
  EXPECT_EQ(between_classes(), adding);
  EXPECT_EQ(dir.read("worktodo.txt"), a59 + a61);
  EXPECT_FALSE(dir.exists("worktodo.add"));
  EXPECT_EQ(m.add_file_state, 0);
}

// A client still writing the file between two checks: the second check finds it changed
// (grown, or rewritten to the same size) and counts as its first sighting again; the file is
// merged by the next check that finds it as the one before left it.
TEST_F(Schedule, ChangedSinceTheFirstSightingIsWaitedForAgain) {
  add_file_run_started(&m);
  dir.write("worktodo.add", "Factor=6636");
  EXPECT_EQ(at_startup(), waiting);
  dir.write("worktodo.add", a61);
  backdate(600);
  EXPECT_EQ(between_classes(), waiting);
  // The same size, written anew (past the file system's clock tick): the modification time
  // tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dir.write("worktodo.add", a61);
  backdate(600);
  EXPECT_EQ(between_classes(), waiting);
  EXPECT_EQ(dir.read("worktodo.txt"), a59);
  backdate(600);
  EXPECT_EQ(between_classes(), adding);
  EXPECT_EQ(dir.read("worktodo.txt"), a59 + a61);
  EXPECT_FALSE(dir.exists("worktodo.add"));
}

TEST_F(Schedule, FailureSwitchesTheFeatureOff) {
  std::filesystem::remove(dir.file("worktodo.txt"));
  std::filesystem::create_directory(dir.file("worktodo.txt")); // cannot be appended to
  dir.write("worktodo.add", a61);
  add_file_run_started(&m); // the start-up self-test
  at_startup();             // the first sighting
  backdate(600);
  EXPECT_EQ(between_classes(),
            adding + "WARNING: process_add_file() could not open \"worktodo.txt\": Is a directory\n"
                     "         Disabled worktodo.add feature until restart of kavrin!\n");
  EXPECT_EQ(m.add_file_delay, 0);
  backdate(100000);
  EXPECT_EQ(between_classes(), "");
  EXPECT_EQ(dir.read("worktodo.add"), a61);
}

// The work has run out: a present add file is merged once a second look finds it unchanged,
// whatever the state and the timer say; nothing else happens when the feature is off, a stop
// was requested, or there is no add file (not even a line at verbosity 2).
TEST_F(Schedule, EndOfTheWorkMergesAnUnchangedFile) {
  struct end_case {
    const char *name;
    int delay;
    int stop;
    bool add_file;
    int state; // before the call
    bool merged;
    std::string out;
  };
  const end_case cases[] = {
      {"first sighting", 600, 0, true, 0, true, adding},
      {"already waited for", 600, 0, true, 1, true, adding},
      {"no add file", 600, 0, false, 0, false, ""},
      {"feature off", 0, 0, true, 0, false, ""},
      {"stop requested", 600, 1, true, 0, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("worktodo.txt", a59);
    std::filesystem::remove(dir.file("worktodo.add"));
    if (c.add_file) dir.write("worktodo.add", a61);
    m.add_file_delay = c.delay;
    m.stop_requested = c.stop;
    m.add_file_state = c.state;
    *add_file_check_time() = marker;
    std::string out;
    EXPECT_EQ(at_end(&out), c.merged);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(dir.read("worktodo.txt"), c.merged ? a59 + a61 : a59);
    EXPECT_EQ(dir.exists("worktodo.add"), c.add_file && !c.merged);
    EXPECT_EQ(m.add_file_state, c.merged ? 0 : c.state);
    // A merge restarts the timer, so the next check between classes comes a whole delay later.
    EXPECT_EQ(is_marker(*add_file_check_time()), !c.merged);
  }
}

TEST_F(Schedule, FailureAtTheEndSwitchesTheFeatureOff) {
  std::filesystem::remove(dir.file("worktodo.txt"));
  std::filesystem::create_directory(dir.file("worktodo.txt"));
  dir.write("worktodo.add", a61);
  std::string out;
  EXPECT_FALSE(at_end(&out));
  EXPECT_EQ(out, adding +
                     "WARNING: process_add_file() could not open \"worktodo.txt\": Is a directory\n"
                     "         Disabled worktodo.add feature until restart of kavrin!\n");
  EXPECT_EQ(m.add_file_delay, 0);
  EXPECT_FALSE(at_end(&out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(dir.read("worktodo.add"), a61);
}

} // namespace
