// Work additions through the program, at verbosity 2: a worktodo.add present at start-up is
// seen by the start-up check and waited for, then appended to the work file byte for byte and
// deleted by the first check during the work, WorkFileAddDelay (30 s, the shortest) after the
// start. A file added only during the run would need two more checks (60 s more); the state
// machine behind both cases is unit-tested with the work files. Work that runs out before a
// check is due does not strand an add file: it is merged when the work ends and worked in the
// same run, but only once it has stopped changing, so that a client still writing it loses
// nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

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

// A client that writes the add file the slow way: no lock, the file kept open, the lines
// written in pieces a fifth of a second apart (a line cut in the middle), and the work running
// out while it writes: at start-up with nothing left to do, or at the end of the last
// assignment. Every line it wrote is merged whole, worked in the same run, and nothing of it
// is left behind.
TEST(WorkAdditions, ClientStillWritingWhenTheWorkRunsOut) {
  const build &b = kavrin_420(); // the quicker walk of the classes
  struct end_case {
    const char *name;
    const char *work;
    std::string start; // the output after which the client starts writing
    std::string end;   // the output after which it writes the rest
  };
  const end_case cases[] = {
      {"present at start-up, nothing left to do", "// all done\n", "",
       "  -> will wait until next check of \"worktodo.add\"\n"},
      {"written while the last assignment runs", "Factor=100069,1,40\n",
       "got assignment: exp=100069", "no factor for M100069 from 2^1 to 2^40"},
  };
  const unsigned int exponents[] = {100003, 100019, 100043};
  std::vector<std::string> pieces;
  for (const unsigned int p : exponents) {
    const std::string line = "Factor=" + std::to_string(p) + ",1,30\n";
    pieces.push_back(line.substr(0, 9)); // "Factor=10"
    pieces.push_back(line.substr(9));
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    dir.write("kavrin.ini", quick_ini({{"WorkFileAddDelay", "600"}, {"CheckpointDelay", "30"}}));
    dir.write("worktodo.txt", c.work);
    const std::string add_file = dir.file("worktodo.add");
    struct open_file {
      int fd = -1;
      ~open_file() {
        if (fd >= 0) close(fd);
      }
    } client;
    auto write_piece = [&](const std::string &piece) {
      if (client.fd < 0) {
        client.fd = open(add_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      }
      ASSERT_GE(client.fd, 0);
      ASSERT_EQ(write(client.fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    };
    if (c.start.empty()) write_piece(pieces[0]);

    child run(b.path, {"-v", "2"}, dir.path());
    // A pause that goes on collecting the program's output.
    auto pause = [&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      run.wait_until([&] { return std::chrono::steady_clock::now() >= until; }, 200);
      std::this_thread::sleep_until(until);
    };
    if (!c.start.empty()) {
      ASSERT_TRUE(run.wait_for(c.start, 120000)) << run.out();
      write_piece(pieces[0]);
    }
    ASSERT_TRUE(run.wait_for(c.end, 180000)) << run.out();
    for (size_t i = 1; i < pieces.size(); ++i) {
      pause();
      write_piece(pieces[i]);
    }
    pause();
    close(client.fd);
    client.fd = -1;

    ASSERT_GE(run.wait(180000), 0) << run.out();
    const std::string &out = run.out();
    EXPECT_EQ(count_of(out, "  -> adding \"worktodo.add\" to \"worktodo.txt\" now\n"), 1) << out;
    // A line merged half would be warned about when read, and stay in the work file.
    const size_t checked = out.find("checking for \"worktodo.add\"");
    ASSERT_NE(checked, std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING", checked), std::string::npos) << out;
    EXPECT_FALSE(dir.exists("worktodo.add"));
    EXPECT_EQ(dir.read("worktodo.txt").find("Factor="), std::string::npos)
        << dir.read("worktodo.txt");
    const std::string results = dir.read("results.txt");
    for (const unsigned int p : exponents) {
      const std::string m = "M" + std::to_string(p);
      EXPECT_NE(out.find("got assignment: exp=" + std::to_string(p) + " bit_min=1 bit_max=30"),
                std::string::npos)
          << out;
      const auto factors = oracle::values_of(oracle::factors_between(p, 1, 30), true);
      ASSERT_FALSE(factors.empty());
      for (const auto &f : factors)
        EXPECT_NE(results.find(m + " has a factor: " + f.get_str() + " "), std::string::npos)
            << results;
    }
  }
}

} // namespace
} // namespace unattended
