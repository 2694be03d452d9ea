// How the programs end when they cannot go on, as a supervisor sees it: a finished stage whose
// record in the work file fails ends the run with status 1 and the rewrite's message (its
// results written, no further stage started), and a start-up that cannot have its memory or
// threads ends with a message and status 1 instead of an abort. The limits are set by a shell
// that then runs the program in its place.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/process.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;

const unsigned int p66 = 66362159;

// "bash -c '<limits>; exec <program>'": the program runs under the shell's limits.
const char shell[] = "/bin/bash";
std::vector<std::string> under_limits(const std::string &limits, const build &b) {
  return {"-c", limits + "; exec \"$0\"", b.path};
}

// Descriptors the test runner left open are closed first, so that the program has just one
// to open beside its standard three: the work file's, and the copy cannot be created.
const char one_free_descriptor[] = "for f in /proc/self/fd/*; do n=${f##*/}; "
                                   "if [ \"$n\" -gt 2 ]; then eval \"exec $n<&-\"; fi; done; "
                                   "ulimit -n 4";

std::string rewrite_error(const std::string &what) {
  return "ERROR: clear_assignment() / modify_assignment(): " + what + "\n";
}

// The first stage of 70-74 (70-71) is instant with a finished checkpoint; the program holds
// for the work file's lock before its record, which is when the test breaks the record. The
// next stage would take long: its start shows that the loop went on.
TEST(ExitStatus, UnrecordedStageEndsTheRunWithStatus1) {
  struct unrecorded_case {
    const char *name;
    const char *limits;
    bool delete_work_file; // while the program waits for the lock
    std::string message;
    const char *work_after; // nullptr: no work file
  };
  const std::string work = "Factor=66362159,70,74\n";
  const unrecorded_case cases[] = {
      {"too many open files", one_free_descriptor, false,
       rewrite_error("can't open \"__worktodo__.tmp\": " + std::string(std::strerror(EMFILE))),
       work.c_str()},
      {"work file deleted", ":", true,
       rewrite_error("can't open \"worktodo.txt\": " + std::string(std::strerror(ENOENT))),
       nullptr},
  };
  const build &b = kavrin_4620();
  const std::string next_stage = "Starting trial factoring M66362159 from 2^71 to 2^72";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini());
    dir.write("worktodo.txt", work);
    write_finished_checkpoint(dir, b, p66, 70, 71);
    dir.write("worktodo.txt.lck", "");
    testsupport::child run(shell, under_limits(c.limits, b), dir.path());
    const bool reported =
        run.wait_until([&] { return !dir.exists(checkpoint_file(p66)); }, 120000) && !run.exited();
    if (c.delete_work_file) std::filesystem::remove(dir.file("worktodo.txt"));
    std::filesystem::remove(dir.file("worktodo.txt.lck"));
    ASSERT_TRUE(reported) << run.out();
    const bool went_on =
        run.wait_until([&] { return run.out().find(next_stage) != std::string::npos; }, 60000);
    EXPECT_FALSE(went_on) << run.out();
    EXPECT_EQ(went_on ? -1 : run.wait(10000), 1) << run.out();
    EXPECT_EQ(count_of(run.out(), c.message), 1) << run.out();
    EXPECT_EQ(dir.read("results.txt"),
              "no factor for M66362159 from 2^70 to 2^71 [kavrin 0.21 barrett76_mul32]\n");
    EXPECT_EQ(dir.exists("worktodo.txt"), c.work_after != nullptr);
    if (c.work_after) {
      EXPECT_EQ(dir.read("worktodo.txt"), c.work_after);
    }
    EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
  }
}

// Under a small address-space limit the host backend's device cannot create its workers
// (more of them than the limit has room for stacks). The limit leaves room for the loader.
TEST(ExitStatus, StartUpOutOfMemoryOrThreadsGivesStatus1) {
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  const auto r = testsupport::run_program(shell, under_limits("ulimit -v 40000", kavrin_420()),
                                          dir.path(), {"KAVRIN_HOST_THREADS=64"});
  if (r.out.find("kavrin v") == std::string::npos)
    GTEST_SKIP() << "the program cannot even be loaded under the limit here: " << r.err;
  if (r.status == 0) GTEST_SKIP() << "the limit leaves the start-up enough here: " << r.out;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const bool message = r.out.find("ERROR: system error: ") != std::string::npos ||
                       r.out.find("ERROR: out of memory\n") != std::string::npos;
  EXPECT_TRUE(message) << r.out;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
}

} // namespace
} // namespace unattended
