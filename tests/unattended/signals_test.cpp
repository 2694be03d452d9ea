// Orderly stop of a running program: the first SIGINT or SIGTERM lets the class in flight
// finish, records it in a checkpoint whatever CheckpointDelay says, and ends with status 0
// without a range result or a work-file change; a restart resumes after that class. A second
// signal, of either kind, ends the program at once with status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/process.h"
#include "support/child.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;

// No factor below 2^36, and classes long enough (several grids) that a signal sent right after
// a progress line arrives while the next class runs.
const unsigned int p = 100069;
const std::string work = "Factor=100069,1,53\n";
// For the second signal the first must still find a class running after the test has seen its
// message: 32 times the candidates of `work` per class, about a second on two cores, so the
// orderly stop cannot end the run before the second signal even on a loaded machine.
const std::string long_class_work = "Factor=100069,1,58\n";

const char *signal_name(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "SIGTERM";
}

std::string received(int sig) {
  return std::string("received signal \"") + signal_name(sig) +
         "\"\nkavrin will exit once the current class is finished.\n"
         "press ^C again to exit immediately\n";
}

bool has_range_result(const std::string &text) {
  return text.find("no factor for M100069") != std::string::npos ||
         text.find("factor for M100069 from") != std::string::npos ||
         text.find("factors for M100069 from") != std::string::npos;
}

class OrderlyStop : public ::testing::TestWithParam<int> {};

TEST_P(OrderlyStop, FinishesTheClassRecordsItAndResumesAfterIt) {
  const int sig = GetParam();
  const build &b = kavrin_4620();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"CheckpointDelay", "900"}}));
  dir.write("worktodo.txt", work);

  std::string out;
  {
    child c(b.path, {}, dir.path());
    ASSERT_TRUE(c.wait_until([&] { return progress_lines(c.out()).size() >= 2; }, 120000))
        << c.out();
    c.signal(sig);
    EXPECT_EQ(c.wait(120000), 0);
    out = c.out();
  }
  const size_t at = out.find(received(sig));
  ASSERT_NE(at, std::string::npos) << out;
  // The class that was running when the signal came is completed and is the last one: its
  // progress line follows the messages. A signal that lands after a class's progress line but
  // before the class is recorded stops after that class, with no further progress line.
  const auto before = progress_lines(out.substr(0, at));
  const auto after = progress_lines(out.substr(at));
  ASSERT_LE(after.size(), 1u) << out;
  const int stopped_class = after.empty() ? before.back().cls : after[0].cls;
  if (!after.empty()) {
    EXPECT_EQ(after[0].done, before.back().done + 1);
  }
  EXPECT_FALSE(has_range_result(out)) << out;
  EXPECT_FALSE(has_range_result(dir.read("results.txt")));
  EXPECT_EQ(out.find("tf(): total time spent"), std::string::npos);
  EXPECT_EQ(out.find("get_next_assignment"), std::string::npos);
  EXPECT_EQ(dir.read("worktodo.txt"), work);
  const auto ckp = parse_checkpoint(dir.read(checkpoint_file(p)), b.classes);
  ASSERT_TRUE(ckp.valid) << dir.read(checkpoint_file(p));
  EXPECT_EQ(ckp.exponent, p);
  EXPECT_EQ(ckp.bit_min, 1);
  EXPECT_EQ(ckp.bit_max, 53);
  EXPECT_EQ(ckp.last_class, stopped_class);
  EXPECT_EQ(ckp.factors, 0);

  // A restart picks up the checkpoint the stop left and goes on with the next active class.
  child again(b.path, {}, dir.path());
  ASSERT_TRUE(again.wait_until([&] { return !progress_lines(again.out()).empty(); }, 120000))
      << again.out();
  EXPECT_NE(again.out().find("\nfound a valid checkpoint file!\n  last finished class was: " +
                             std::to_string(stopped_class) + "\n  found 0 factor(s) already\n\n"),
            std::string::npos)
      << again.out();
  const auto first = progress_lines(again.out()).front();
  const auto active = oracle::active_classes(p, b.classes);
  int done_before = 0, next = -1;
  for (int c : active) {
    if (c <= stopped_class)
      ++done_before;
    else if (next < 0)
      next = c;
  }
  EXPECT_EQ(first.cls, next);
  EXPECT_EQ(first.done, done_before + 1);
}

// A hang-up (the terminal or the ssh session closed) stops in order like SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, OrderlyStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) { return std::string(signal_name(info.param)); });

// A reader of standard output that quits (`kavrin | head -1`): no SIGPIPE death, the failed
// writes stop the run in order after the class in flight, which is checkpointed, status 0;
// the results files are still written (none here: the stop comes before the range ends).
TEST(ClosedOutput, StopsInOrderWithACheckpoint) {
  const build &b = kavrin_4620();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"CheckpointDelay", "900"}}));
  dir.write("worktodo.txt", work);
  child c("/bin/bash",
          {"-c", "\"$0\" | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"", b.path},
          dir.path());
  ASSERT_EQ(c.wait(180000), 0) << c.out();
  EXPECT_NE(c.out().find("status 0\n"), std::string::npos) << c.out();
  EXPECT_NE(c.out().find("ERROR: could not write to standard output; kavrin will exit once the "
                         "current class is finished.\n"),
            std::string::npos)
      << c.out();
  EXPECT_EQ(dir.read("worktodo.txt"), work);
  const auto ckp = parse_checkpoint(dir.read(checkpoint_file(p)), b.classes);
  ASSERT_TRUE(ckp.valid) << dir.read(checkpoint_file(p));
  EXPECT_EQ(ckp.bit_max, 53);
  EXPECT_GE(ckp.last_class, 0);
}

// The second signal ends the program while the class still runs: status 1, nothing more is
// recorded, and the checkpoint of the last completed class stays valid.
TEST(SecondSignal, EndsAtOnce) {
  const build &b = kavrin_4620();
  for (const auto &[first, second] : {std::pair{SIGINT, SIGINT}, std::pair{SIGTERM, SIGINT}}) {
    SCOPED_TRACE(first == SIGINT ? "SIGINT, SIGINT" : "SIGTERM, SIGINT");
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini());
    dir.write("worktodo.txt", long_class_work);
    child c(b.path, {}, dir.path());
    ASSERT_TRUE(c.wait_until([&] { return progress_lines(c.out()).size() >= 2; }, 120000))
        << c.out();
    c.signal(first);
    ASSERT_TRUE(c.wait_for(received(first), 10000)) << c.out();
    c.signal(second);
    EXPECT_EQ(c.wait(60000), 1);
    const std::string &out = c.out();
    const std::string now = "kavrin will exit NOW!\n";
    ASSERT_GE(out.size(), now.size());
    EXPECT_EQ(out.substr(out.size() - now.size()), now) << out;
    EXPECT_EQ(count_of(out, "received signal"), 1);
    EXPECT_FALSE(has_range_result(out));
    EXPECT_EQ(dir.read("worktodo.txt"), long_class_work);
    const auto ckp = parse_checkpoint(dir.read(checkpoint_file(p)), b.classes);
    ASSERT_TRUE(ckp.valid) << dir.read(checkpoint_file(p));
    // The last class with a progress line, or, when the kill fell between that line and the
    // checkpoint, the class before it.
    const auto lines = progress_lines(out);
    const int last = lines.back().cls;
    const int previous = lines.size() >= 2 ? lines[lines.size() - 2].cls : -1;
    EXPECT_TRUE(ckp.last_class == last || ckp.last_class == previous)
        << ckp.last_class << " after progress lines of classes " << previous << ", " << last;
  }
}

} // namespace
} // namespace unattended
