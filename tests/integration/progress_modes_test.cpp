// Progress lines through the binary: the figures the class runs hand to the line (class
// index, classes done, candidates, SievePrimes, identities, bit levels) in a custom template,
// and compact mode (PrintMode=1) over two ranges: every line ends with "\r", the header comes
// once per range, the first factor of a class and the range line start on a new line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integration/kavrin_run.h"
#include "integration/output_mask.h"
#include "support/oracle.h"

namespace {

std::string after(const std::string &text, const std::string &marker) {
  const auto at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at);
}

TEST(ProgressLine, CustomTemplateShowsTheFiguresOfEachClass) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", e2e::quick_ini({"ProgressHeader=class done cand sieve user comp exponent",
                                          "ProgressFormat=%C %c %n %s %U/%H %M|%l|%u|%w|%x|%%|%",
                                          "V5UserID=alice", "SievePrimes=3000"}));
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {"-tf", "100003", "1", "22"}, 2);
  ASSERT_EQ(run.status, 0) << run.out;

  // k_max = 20: the active classes from 1 to 20 test one grid of 131072 candidates, the others
  // none. Class 0 holds only k = 0, the candidate f = 1, which no class run tests.
  std::string expected = "Using GPU kernel \"75bit_mul32\"\n";
  const auto active = oracle::active_classes(100003, 420);
  ASSERT_EQ(active.size(), 96u);
  for (std::size_t i = 0; i < active.size(); ++i) {
    if (i % 20 == 0) expected += "class done cand sieve user comp exponent\n";
    char line[160];
    std::snprintf(line, sizeof line,
                  "%4d %3d %s    3000 alice/ 100003    | 1|22|(n.a.)|%%x|%%|%%\n", active[i],
                  static_cast<int>(i + 1),
                  active[i] >= 1 && active[i] <= 20 ? "  0.13M" : "  0.00M");
    expected += line;
  }
  expected += "no factor for M100003 from 2^1 to 2^22 [kavrin 0.21 75bit_mul32]\n"
              "tf(): total time spent: <t>\n"
              "\n";
  EXPECT_EQ(e2e::mask_time_spent(after(run.out, "Using GPU kernel")), expected);
}

std::string compact_range(const char *assignment, const char *start, const char *exponent_bits,
                          int factor_after, const char *factor, const char *result) {
  std::string s = assignment;
  s += start;
  s += " k_min =  0\n k_max =  ";
  s += factor_after > 0 ? "1" : "20";
  s += "\nUsing GPU kernel \"75bit_mul32\"\n";
  s += "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait\n";
  for (int done = 1; done <= 96; ++done) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "<date> <time>  %5.1f <eta> | %s |      0.00     2000    n.a.%%\r",
                  done * 100.0 / 96, exponent_bits);
    s += line;
    if (done == factor_after) s += std::string("\n") + factor + "\n";
  }
  s += "\n";
  s += result;
  s += "tf(): total time spent: <t>\n\n";
  return s;
}

TEST(ProgressLine, CompactModeOverTwoRanges) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", e2e::quick_ini({"PrintMode=1", "SievePrimes=2000"}));
  dir.write("worktodo.txt", "Factor=100043,1,18\nFactor=100003,1,22\n");
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {}, 2);
  ASSERT_EQ(run.status, 0) << run.out;

  const std::string expected =
      compact_range("got assignment: exp=100043 bit_min=1 bit_max=18 (0.00 GHz-days)\n",
                    "Starting trial factoring M100043 from 2^1 to 2^18 (0.00 GHz-days)\n",
                    "100043      1-18", 2, "M100043 has a factor: 200087",
                    "found 1 factor for M100043 from 2^ 1 to 2^18 [kavrin 0.21 75bit_mul32]\n") +
      compact_range("got assignment: exp=100003 bit_min=1 bit_max=22 (0.00 GHz-days)\n",
                    "Starting trial factoring M100003 from 2^1 to 2^22 (0.00 GHz-days)\n",
                    "100003      1-22", 0, "",
                    "no factor for M100003 from 2^1 to 2^22 [kavrin 0.21 75bit_mul32]\n") +
      "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n";
  EXPECT_EQ(e2e::mask_time_spent(e2e::mask_default_progress(after(run.out, "got assignment"))),
            expected);
}

} // namespace
