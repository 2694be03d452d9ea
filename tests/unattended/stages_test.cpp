// Assignments split into stages, run by the programs themselves: the stage each run covers,
// the work line after every stage, the removal at the end, Stages=0, and what
// StopAfterFactor does with a factor in an early stage. Large stages are made instant by a
// checkpoint that records every class as done (see stage_run.h).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;

const std::string no_more_work =
    "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n";

std::string starting(unsigned int p, int lo, int hi) {
  return "Starting trial factoring M" + std::to_string(p) + " from 2^" + std::to_string(lo) +
         " to 2^" + std::to_string(hi) + " (";
}

std::string no_factor(unsigned int p, int lo, int hi, const std::string &kernel) {
  return "no factor for M" + std::to_string(p) + " from 2^" + std::to_string(lo) + " to 2^" +
         std::to_string(hi) + " [kavrin 0.21 " + kernel + "]\n";
}

std::string factor_line(unsigned int p, int lo, int hi) {
  return "Factor=" + std::to_string(p) + "," + std::to_string(lo) + "," + std::to_string(hi) + "\n";
}

struct staged_case {
  const char *name;
  int bit_min, bit_max, stages;
  std::vector<std::pair<int, int>> plan_4620, plan_420; // the stages to run, in order
  bool last_is_final;                                   // the listed stages end the assignment
};

const unsigned int p66 = 66362159;

class Stages : public ::testing::TestWithParam<const build *> {};

// Each stage is one run: the first ones stop on SIGINT after their record, the final one
// removes the line and ends at the empty work file.
TEST_P(Stages, EachStageIsRecordedInTheWorkFile) {
  const build &b = *GetParam();
  const bool less = b.classes == 420;
  const staged_case cases[] = {
      // The same plan in both builds; the later stages are one level each, as in 1-70 and 60-64.
      {"70-74", 70, 74, 1, {{70, 71}, {71, 72}, {72, 73}, {73, 74}}, {{70, 71}}, !less},
      {"1-70", 1, 70, 1, {{1, 67}}, {{1, 63}}, false},
      {"60-64", 60, 64, 1, {{60, 64}}, {{60, 63}, {63, 64}}, true},
      {"Stages=0", 70, 74, 0, {{70, 74}}, {{70, 74}}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini({{"Stages", std::to_string(c.stages)}}));
    dir.write("worktodo.txt", factor_line(p66, c.bit_min, c.bit_max));
    const auto &plan = less ? c.plan_420 : c.plan_4620;
    std::string results;
    for (size_t i = 0; i < plan.size(); ++i) {
      const auto [lo, hi] = plan[i];
      SCOPED_TRACE("stage " + std::to_string(lo) + "-" + std::to_string(hi));
      write_finished_checkpoint(dir, b, p66, lo, hi);
      const std::string kernel = lo >= 64 ? "barrett76_mul32" : "75bit_mul32";
      const std::string range_line = no_factor(p66, lo, hi, kernel);
      results += range_line;
      const bool final_stage = c.last_is_final && i + 1 == plan.size();
      std::string out;
      if (final_stage) {
        const auto r = testsupport::run_program(b.path, {}, dir.path());
        EXPECT_EQ(r.status, 0);
        out = r.out;
        EXPECT_NE(out.find(no_more_work), std::string::npos) << out;
        EXPECT_EQ(dir.read("worktodo.txt"), "");
      } else {
        const auto r = run_gated_stage(b, dir, p66);
        ASSERT_TRUE(r.waited) << "the stage did not finish at once: not the planned stage?\n"
                              << r.out;
        EXPECT_EQ(r.work_seen, factor_line(p66, lo, c.bit_max)) << "recorded before the lock";
        EXPECT_EQ(r.status, 0);
        out = r.out;
        // Without the record the next run would work the next stage's range for real.
        ASSERT_EQ(dir.read("worktodo.txt"), factor_line(p66, hi, c.bit_max)) << out;
        EXPECT_EQ(out.find(no_more_work), std::string::npos);
      }
      EXPECT_NE(out.find("got assignment: exp=66362159 bit_min=" + std::to_string(lo) +
                         " bit_max=" + std::to_string(c.bit_max) + " ("),
                std::string::npos)
          << out;
      EXPECT_EQ(count_of(out, "Starting trial factoring"), 1) << out;
      EXPECT_NE(out.find(starting(p66, lo, hi)), std::string::npos) << out;
      EXPECT_NE(out.find("Using GPU kernel \"" + kernel + "\"\n"), std::string::npos) << out;
      EXPECT_NE(out.find("\nfound a valid checkpoint file!\n  last finished class was: " +
                         std::to_string(b.classes - 1) + "\n  found 0 factor(s) already\n\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(range_line), std::string::npos) << out;
      EXPECT_FALSE(dir.exists(checkpoint_file(p66)));
    }
    EXPECT_EQ(dir.read("results.txt"), results);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Stages, ::testing::Values(&kavrin_4620(), &kavrin_420()),
                         [](const auto &info) { return std::string(info.param->name); });

// A factor in the first of four stages. StopAfterFactor 1 and 2 end the assignment there: its
// line goes and the next assignment follows. With 0 the stages go on.
TEST(StopAfterFactor, FactorInAnEarlyStage) {
  const build &b = kavrin_4620();
  const unsigned int p61 = 66362161;
  const std::string found =
      "found 1 factor for M66362159 from 2^70 to 2^71 [kavrin 0.21 barrett76_mul32]\n";
  for (const char *saf : {"1", "2"}) {
    SCOPED_TRACE(std::string("StopAfterFactor=") + saf);
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini({{"StopAfterFactor", saf}}));
    dir.write("worktodo.txt", factor_line(p66, 70, 74) + factor_line(p61, 70, 71));
    write_finished_checkpoint(dir, b, p66, 70, 71, 1);
    write_finished_checkpoint(dir, b, p61, 70, 71);
    const auto r = testsupport::run_program(b.path, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_of(r.out, "Starting trial factoring"), 2) << r.out;
    EXPECT_NE(r.out.find("got assignment: exp=66362161 bit_min=70 bit_max=71"), std::string::npos);
    EXPECT_NE(r.out.find(no_more_work), std::string::npos);
    EXPECT_EQ(dir.read("worktodo.txt"), "");
    EXPECT_EQ(dir.read("results.txt"), found + no_factor(p61, 70, 71, "barrett76_mul32"));
  }

  temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"StopAfterFactor", "0"}}));
  dir.write("worktodo.txt", factor_line(p66, 70, 74) + factor_line(p61, 70, 71));
  write_finished_checkpoint(dir, b, p66, 70, 71, 1);
  const auto r = run_gated_stage(b, dir, p66);
  ASSERT_TRUE(r.waited) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("worktodo.txt"), factor_line(p66, 71, 74) + factor_line(p61, 70, 71));
  EXPECT_EQ(dir.read("results.txt"), found);
}

// A real factor in a quick range: 6400193 = 2*32*100003 + 1, in class 32, early in the range.
// StopAfterFactor 1 finishes the range (one stage); 2 ends it after that class, so the factor
// and the range are marked as partly tested. The next assignment follows in both cases.
TEST(StopAfterFactor, RealFactorInAQuickRange) {
  const build &b = kavrin_420();
  ASSERT_EQ(oracle::values_of(oracle::factors_between(100003, 1, 36), true),
            std::vector<mpz_class>{mpz_class(6400193)});
  const std::string next = no_factor(100069, 1, 30, "75bit_mul32");
  struct saf_case {
    const char *value;
    std::string results;
    int last_class; // of the first range's progress lines
  } cases[] = {
      {"1",
       "M100003 has a factor: 6400193 [TF:1:36:kavrin 0.21 75bit_mul32]\n"
       "found 1 factor for M100003 from 2^ 1 to 2^36 [kavrin 0.21 75bit_mul32]\n" +
           next,
       oracle::active_classes(100003, 420).back()},
      {"2",
       "M100003 has a factor: 6400193 [TF:1:36*:kavrin 0.21 75bit_mul32]\n"
       "found 1 factor for M100003 from 2^ 1 to 2^36 (partially tested) [kavrin 0.21 "
       "75bit_mul32]\n" +
           next,
       32},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("StopAfterFactor=") + c.value);
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini({{"StopAfterFactor", c.value}}));
    dir.write("worktodo.txt", factor_line(100003, 1, 36) + factor_line(100069, 1, 30));
    write_finished_checkpoint(dir, b, 100069, 1, 30); // the next assignment is instant
    const auto r = testsupport::run_program(b.path, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("results.txt"), c.results);
    EXPECT_EQ(dir.read("worktodo.txt"), "");
    EXPECT_FALSE(dir.exists(checkpoint_file(100003)));
    int last = -1;
    for (const auto &p : progress_lines(r.out)) {
      if (p.exponent == 100003) last = p.cls;
    }
    EXPECT_EQ(last, c.last_class) << r.out;
    EXPECT_NE(r.out.find("M100003 has a factor: 6400193\n"), std::string::npos);
  }
}

// How the loop ends when there is nothing (left) to do: always with status 0.
TEST(AssignmentLoop, EndMessages) {
  struct end_case {
    const char *name;
    const char *work; // nullptr: no work file
    std::string expected;
  } cases[] = {
      {"no work file", nullptr,
       "Can't open workfile worktodo.txt\nERROR: get_next_assignment(): can't open "
       "\"worktodo.txt\"\n"},
      {"no valid line", "// only a comment\nFactor=5,64,65\nTest=100003,1,30\n",
       "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: invalid data\n"
       "WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: doesn't begin with Factor=\n" +
           no_more_work},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini());
    if (c.work) dir.write("worktodo.txt", c.work);
    const auto r = testsupport::run_program(kavrin_420().path, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("got assignment"), std::string::npos);
    EXPECT_EQ(r.out.find("Starting trial factoring"), std::string::npos);
  }
}

// The user changes the work line while a stage runs, so that the record finds no match: the
// message, the remaining stage still runs (StopAfterFactor ends the assignment after it with
// the factor its checkpoint records) and fails to record the same way, and the loop ends
// after the assignment with status 0, leaving the edited line as it is.
TEST(AssignmentLoop, WorkLineEditedDuringARun) {
  const build &b = kavrin_4620();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"StopAfterFactor", "1"}}));
  dir.write("worktodo.txt", factor_line(p66, 70, 74));
  write_finished_checkpoint(dir, b, p66, 70, 71);
  const std::string edited = "Factor=66362159,70,75\n";
  const auto r = run_gated_stage(b, dir, p66, false, [&] {
    dir.write("worktodo.txt", edited);
    write_finished_checkpoint(dir, b, p66, 71, 72, 1);
  });
  ASSERT_TRUE(r.waited) << r.out;
  EXPECT_EQ(r.status, 0);
  const std::string not_found = "ERROR: clear_assignment() / modify_assignment(): assignment not "
                                "found in \"worktodo.txt\"\n";
  const std::string second_stage =
      "found 1 factor for M66362159 from 2^71 to 2^72 [kavrin 0.21 barrett76_mul32]\n";
  EXPECT_EQ(count_of(r.out, not_found), 2) << r.out;
  EXPECT_LT(r.out.find(not_found), r.out.find(second_stage)) << r.out;
  EXPECT_EQ(count_of(r.out, "got assignment"), 1) << r.out;
  EXPECT_EQ(r.out.find(no_more_work), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("worktodo.txt"), edited);
  EXPECT_EQ(dir.read("results.txt"), no_factor(p66, 70, 71, "barrett76_mul32") + second_stage);
}

} // namespace
} // namespace unattended
