// The work file's lock through the program: while a client holds worktodo.txt.lck the program
// finishes its stage but waits with the rewrite; once the lock is released it rewrites, and
// the line the client appended meanwhile is kept and worked on next.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

TEST(WorkFileLock, RewriteWaitsForTheClientAndKeepsItsLine) {
  const build &b = kavrin_420();
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  const std::string first = "Factor=100069,1,30\n", appended = "Factor=100003,1,30\n";
  dir.write("worktodo.txt", first);
  write_finished_checkpoint(dir, b, 100069, 1, 30);

  bool still_waiting = false;
  std::string work_while_held;
  const auto r = run_gated_stage(b, dir, 100069, false, [&] {
    // Long enough for several retries of the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    work_while_held = dir.read("worktodo.txt");
    still_waiting = !dir.exists("__worktodo__.tmp");
    std::ofstream(dir.file("worktodo.txt"), std::ios::binary | std::ios::app) << appended;
    write_finished_checkpoint(dir, b, 100003, 1, 30);
  });
  ASSERT_TRUE(r.waited) << r.out;
  EXPECT_EQ(r.work_seen, first);
  EXPECT_EQ(work_while_held, first);
  EXPECT_TRUE(still_waiting) << "the rewrite started while the lock was held";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("WARNING"), r.out.find("WARNING: Cannot")) << r.out; // no lock warning
  EXPECT_NE(r.out.find("got assignment: exp=100003 bit_min=1 bit_max=30"), std::string::npos)
      << r.out;
  EXPECT_EQ(dir.read("results.txt"),
            "no factor for M100069 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n"
            "no factor for M100003 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n");
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
}

} // namespace
} // namespace unattended
