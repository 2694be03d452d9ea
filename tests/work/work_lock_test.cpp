// The lock files shared with assignment clients: a rewrite or merge waits while a client
// holds the lock, without a time limit, says so after a while, keeps what the client appended
// meanwhile, and gives up only when a stop is requested, without touching any file or the
// client's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/capture.h"
#include "support/process.h"
#include "work/add_file.h"
#include "store/file_lock.h"
#include "work/work_rewrite.h"

namespace {

const std::string a59 = "Factor=66362159,60,61\n";
const std::string a61 = "Factor=66362161,70,71\n";
const std::string a77 = "Factor=66362177,70,71\n"; // what the client appends
const std::string disabled = "         Disabled worktodo.add feature until restart of kavrin!\n";

void append(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

class Lock : public ::testing::Test {
protected:
  void TearDown() override {
    set_lock_timing(LOCK_RETRY_MS, LOCK_NOTICE_MS, LOCK_REPEAT_MS);
    set_lock_stop_flag(nullptr);
  }
  testsupport::temp_dir dir;
};

// Runs `operation` on a second thread while the test holds `lock_name`; after a while the
// test, as the client, appends `line` to `client_file` and releases the lock.
template <typename F>
void while_client_holds(const testsupport::temp_dir &dir, const std::string &lock_name,
                        const std::string &client_file, const std::string &line, F operation) {
  set_lock_timing(10, 60000, 600000);
  dir.write(lock_name, "");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    operation();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "did not wait for " << lock_name;
  append(dir.file(client_file), line);
  std::filesystem::remove(dir.file(lock_name));
  worker.join();
}

TEST_F(Lock, RewriteWaitsAndKeepsTheClientsLine) {
  dir.write("worktodo.txt", a59 + a61);
  testsupport::scoped_chdir in_dir(dir.path());
  int result = -1;
  while_client_holds(dir, "worktodo.txt.lck", "worktodo.txt", a77,
                     [&] { result = clear_assignment("worktodo.txt", 66362159, 60, 61); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read("worktodo.txt"), a61 + a77);
  EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
}

TEST_F(Lock, MergeWaitsAndKeepsTheClientsLine) {
  dir.write("worktodo.txt", a59);
  dir.write("worktodo.add", a61);
  testsupport::scoped_chdir in_dir(dir.path());
  int result = -1;
  int state = 1; // seen at the last check: this one merges
  while_client_holds(dir, "worktodo.add.lck", "worktodo.add", a77,
                     [&] { result = process_add_file("worktodo.txt", "worktodo.add", &state, 1); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(dir.read("worktodo.txt"), a59 + a61 + a77);
  EXPECT_FALSE(dir.exists("worktodo.add"));
  EXPECT_FALSE(dir.exists("worktodo.add.lck"));
  EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
}

// A long wait is reported after the notice interval and again after every repeat interval;
// the lock is still taken once the client lets go.
TEST_F(Lock, LongWaitIsReported) {
  set_lock_timing(5, 100, 150);
  dir.write("worktodo.txt", a59 + a61);
  dir.write("worktodo.txt.lck", "");
  testsupport::scoped_chdir in_dir(dir.path());
  testsupport::stdout_capture cap;
  int result = -1;
  std::thread worker([&] { result = modify_assignment("worktodo.txt", 66362161, 70, 71, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(330));
  std::filesystem::remove(dir.file("worktodo.txt.lck"));
  worker.join();
  const std::string out = cap.finish();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read("worktodo.txt"), a59);
  // After 0.1 s and 0.25 s; the wait ended before 0.4 s.
  const std::string notice = "waiting for \"worktodo.txt.lck\", held by another program for 0s "
                             "now, before writing \"worktodo.txt\"\n";
  EXPECT_EQ(out, notice + notice) << out;
}

// A stop request ends the wait: nothing is written and the client's lock stays.
TEST_F(Lock, StopEndsTheWaitWithoutTouchingTheFiles) {
  set_lock_timing(5, 60000, 600000);
  volatile std::sig_atomic_t stop = 0;
  set_lock_stop_flag(&stop);
  {
    SCOPED_TRACE("rewrite");
    testsupport::temp_dir d;
    d.write("worktodo.txt", a59 + a61);
    d.write("worktodo.txt.lck", "client");
    testsupport::scoped_chdir in_dir(d.path());
    testsupport::stdout_capture cap;
    int result = -1;
    std::thread worker([&] { result = modify_assignment("worktodo.txt", 66362161, 70, 71, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = 1;
    worker.join();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(cap.finish(), "WARNING: stopped while \"worktodo.txt.lck\" was held by another "
                            "program, left \"worktodo.txt\" unchanged\n");
    EXPECT_EQ(d.read("worktodo.txt"), a59 + a61);
    EXPECT_EQ(d.read("worktodo.txt.lck"), "client");
    EXPECT_FALSE(d.exists("__worktodo__.tmp"));
  }
  stop = 1; // already requested: the merge gives up at its first failed try
  struct merge_case {
    const char *held;
    int result;
    std::string out;
  };
  const merge_case cases[] = {
      {"worktodo.txt.lck", 3,
       "WARNING: stopped while \"worktodo.txt.lck\" was held by another program, left "
       "\"worktodo.txt\" unchanged\n" +
           disabled},
      {"worktodo.add.lck", 7,
       "WARNING: stopped while \"worktodo.add.lck\" was held by another program, left "
       "\"worktodo.add\" unchanged\n" +
           disabled},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.held);
    testsupport::temp_dir d;
    d.write("worktodo.txt", a59);
    d.write("worktodo.add", a61);
    d.write(c.held, "client");
    testsupport::scoped_chdir in_dir(d.path());
    int state = 1;
    testsupport::stdout_capture cap;
    EXPECT_EQ(process_add_file("worktodo.txt", "worktodo.add", &state, 1), c.result);
    EXPECT_EQ(cap.finish(), c.out);
    EXPECT_EQ(d.read("worktodo.txt"), a59);
    EXPECT_EQ(d.read("worktodo.add"), a61);
    EXPECT_EQ(d.read(c.held), "client");
    // The other lock, taken or not, is gone.
    EXPECT_EQ(d.exists("worktodo.txt.lck") + d.exists("worktodo.add.lck"), 1);
  }
}

TEST_F(Lock, RewriteWithoutAPlaceForTheLock) {
  testsupport::scoped_chdir in_dir(dir.path());
  testsupport::stdout_capture cap;
  EXPECT_EQ(modify_assignment("missing/worktodo.txt", 66362161, 70, 71, 0), 3);
  EXPECT_EQ(cap.finish(), "WARNING: could not create the lock \"missing/worktodo.txt.lck\" (No "
                          "such file or directory), left \"missing/worktodo.txt\" unchanged\n");
}

} // namespace

namespace {

// A process id that is certainly not running: a child that has already been reaped.
long ended_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<long>(pid);
}

// A lock a killed kavrin left behind is taken over at once; every other lock is waited for and
// stays with its holder.
TEST_F(Lock, OnlyLocksOfEndedKavrinProcessesAreTakenOver) {
  const std::string ended = "kavrin " + std::to_string(ended_pid()) + "\n";
  const std::string alive = "kavrin " + std::to_string(static_cast<long>(getppid())) + "\n";
  const struct {
    std::string content;
    bool taken_over;
  } cases[] = {
      {ended, true},
      {alive, false},        // its holder still runs
      {"", false},           // a client's empty lock
      {"client 1\n", false}, // another program's lock, whatever it says
      {"kavrin \n", false},  // no process named
      {"kavrin 12x\n", false},
      {ended.substr(0, ended.size() - 1), false}, // unfinished text
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("lock content \"" + c.content + "\"");
    set_lock_timing(5, 60000, 600000);
    volatile std::sig_atomic_t stop = 0;
    set_lock_stop_flag(&stop);
    dir.write("worktodo.txt", a59 + a61);
    dir.write("worktodo.txt.lck", c.content);
    testsupport::scoped_chdir in_dir(dir.path());
    testsupport::stdout_capture cap;
    // A lock that is not taken over is waited for until the stop request.
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = 1;
    });
    const int r = modify_assignment("worktodo.txt", 66362161, 70, 71, 0);
    stopper.join();
    cap.finish();
    if (c.taken_over) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(dir.read("worktodo.txt"), a59);
      EXPECT_FALSE(dir.exists("worktodo.txt.lck")); // ours, released after the rewrite
    } else {
      EXPECT_EQ(r, 7);
      EXPECT_EQ(dir.read("worktodo.txt"), a59 + a61);
      EXPECT_EQ(dir.read("worktodo.txt.lck"), c.content);
    }
    // The same judgement at start-up, without a rewrite.
    dir.write("worktodo.txt.lck", c.content);
    release_stale_lock("worktodo.txt");
    EXPECT_EQ(dir.exists("worktodo.txt.lck"), !c.taken_over);
  }
}

} // namespace
