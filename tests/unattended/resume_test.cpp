// Resuming a range from a checkpoint written beforehand: the program names the recorded class
// and factor count, runs exactly the active classes after that class, counts the recorded
// factors into the range result, and reports the time since the restart with the estimate
// for the whole range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;

const unsigned int p = 1000003;

TEST(Resume, AfterTheRecordedClass) {
  const build &b = kavrin_420();
  ASSERT_TRUE(oracle::values_of(oracle::factors_between(p, 1, 40), true).empty());
  const auto active = oracle::active_classes(p, b.classes);
  ASSERT_EQ(static_cast<int>(active.size()), b.active);
  const int restored = 41; // classes done before the restart
  const int last = active[restored - 1];

  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  dir.write("worktodo.txt", "Factor=1000003,1,40\n");
  dir.write(checkpoint_file(p), checkpoint_text(p, 1, 40, b.classes, last, 2));
  const auto r = testsupport::run_program(b.path, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nfound a valid checkpoint file!\n  last finished class was: " +
                       std::to_string(last) + "\n  found 2 factor(s) already\n\n"),
            std::string::npos)
      << r.out;

  std::vector<int> ran, done;
  for (const auto &pl : progress_lines(r.out)) {
    ran.push_back(pl.cls);
    done.push_back(pl.done);
  }
  const std::vector<int> expected_ran(active.begin() + restored, active.end());
  EXPECT_EQ(ran, expected_ran);
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front(), restored + 1);
  EXPECT_EQ(done.back(), b.active);

  // No factor above the recorded class, yet the range counts the two recorded ones.
  EXPECT_EQ(dir.read("results.txt"),
            "found 2 factors for M1000003 from 2^ 1 to 2^40 [kavrin 0.21 75bit_mul32]\n");
  uint64_t since = 0, estimate = 0;
  ASSERT_TRUE(restart_time_lines(r.out, &since, &estimate)) << r.out;
  EXPECT_EQ(estimate, since * b.active / (b.active - restored));
  EXPECT_EQ(r.out.find("tf(): total time spent"), std::string::npos);
  EXPECT_FALSE(dir.exists(checkpoint_file(p)));
  EXPECT_EQ(dir.read("worktodo.txt"), "");
}

} // namespace
} // namespace unattended

namespace unattended {
namespace {

// A checkpoint this run cannot use (here the other build's, with another class count) is not
// destroyed by the run's first save: it is kept as "M<p>.ckp.refused", replacing an older
// one, with one line saying so. Temporary files of ours that a crash left are removed at
// start-up; a name that only looks like one stays.
TEST(Resume, RefusedCheckpointKeptAsideAndStaleTemporaryFilesRemoved) {
  const build &b = kavrin_420();
  const build &other = kavrin_4620();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  dir.write("worktodo.txt", "Factor=1000003,1,40\n");
  const std::string foreign = checkpoint_text(p, 1, 40, other.classes, 17, 0);
  dir.write(checkpoint_file(p), foreign);
  dir.write(checkpoint_file(p) + ".refused", "an older refused checkpoint");
  dir.write(checkpoint_file(p) + ".tmp", "M1000003 1 4");
  dir.write("M77.ckp.tmp", "");
  dir.write("__worktodo__.tmp", "Factor=1000003,1,");
  dir.write("M1000003.ckp.tmpx", "not ours");
  const auto r = testsupport::run_program(b.path, {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "WARNING: the checkpoint file \"M1000003.ckp\" does not fit this run "
                            "(another build, range or a damaged file); kept as "
                            "\"M1000003.ckp.refused\"\n"),
            1)
      << r.out;
  EXPECT_EQ(r.out.find("found a valid checkpoint file"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read(checkpoint_file(p) + ".refused"), foreign);
  EXPECT_FALSE(dir.exists(checkpoint_file(p)));
  EXPECT_FALSE(dir.exists(checkpoint_file(p) + ".tmp"));
  EXPECT_FALSE(dir.exists("M77.ckp.tmp"));
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
  EXPECT_EQ(dir.read("M1000003.ckp.tmpx"), "not ours");
  EXPECT_NE(dir.read("results.txt").find("no factor for M1000003 from 2^1 to 2^40"),
            std::string::npos);
}

} // namespace
} // namespace unattended
