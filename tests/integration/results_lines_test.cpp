// results.txt as the binary writes it, byte for byte (time stamps masked after their format
// is checked): factor lines and range lines in their three forms, the UID prefix only when
// both identities are set, time stamps before the first factor of each class and before
// every range line, and StopAfterFactor=2's partial marks. The screen never shows the prefix.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "integration/kavrin_run.h"
#include "integration/output_mask.h"

namespace {

struct results_case {
  const char *name;
  std::vector<std::string> ini;
  const char *work; // worktodo.txt
  const char *expected;
};

const results_case cases[] = {
    // One factor, two factors (k = 4 and 12, two classes), no factor.
    {"PlainLines",
     {},
     "Factor=100043,1,18\nFactor=100769,1,22\nFactor=100003,1,22\n",
     "M100043 has a factor: 200087 [TF:1:18:kavrin 0.21 75bit_mul32]\n"
     "found 1 factor for M100043 from 2^ 1 to 2^18 [kavrin 0.21 75bit_mul32]\n"
     "M100769 has a factor: 806153 [TF:1:22:kavrin 0.21 75bit_mul32]\n"
     "M100769 has a factor: 2418457 [TF:1:22:kavrin 0.21 75bit_mul32]\n"
     "found 2 factors for M100769 from 2^ 1 to 2^22 [kavrin 0.21 75bit_mul32]\n"
     "no factor for M100003 from 2^1 to 2^22 [kavrin 0.21 75bit_mul32]\n"},
    {"UserIdWithoutComputerId",
     {"V5UserID=alice"},
     "Factor=100043,1,18\n",
     "M100043 has a factor: 200087 [TF:1:18:kavrin 0.21 75bit_mul32]\n"
     "found 1 factor for M100043 from 2^ 1 to 2^18 [kavrin 0.21 75bit_mul32]\n"},
    // M674227: k = 197 and 28337 share class 197, k = 4433 is class 233; one time stamp
    // per class and one per range line.
    {"UidAndTimeStamps",
     {"V5UserID=alice", "ComputerID=box1", "TimeStampInResults=1"},
     "Factor=100769,1,22\nFactor=100003,1,22\nFactor=674227,1,36\n",
     "[<time stamp>]\n"
     "UID: alice/box1, M100769 has a factor: 806153 [TF:1:22:kavrin 0.21 75bit_mul32]\n"
     "[<time stamp>]\n"
     "UID: alice/box1, M100769 has a factor: 2418457 [TF:1:22:kavrin 0.21 75bit_mul32]\n"
     "[<time stamp>]\n"
     "UID: alice/box1, found 2 factors for M100769 from 2^ 1 to 2^22 [kavrin 0.21 75bit_mul32]\n"
     "[<time stamp>]\n"
     "UID: alice/box1, no factor for M100003 from 2^1 to 2^22 [kavrin 0.21 75bit_mul32]\n"
     "[<time stamp>]\n"
     "UID: alice/box1, M674227 has a factor: 265645439 [TF:1:36:kavrin 0.21 75bit_mul32]\n"
     "UID: alice/box1, M674227 has a factor: 38211140999 [TF:1:36:kavrin 0.21 75bit_mul32]\n"
     "[<time stamp>]\n"
     "UID: alice/box1, M674227 has a factor: 5977696583 [TF:1:36:kavrin 0.21 75bit_mul32]\n"
     "[<time stamp>]\n"
     "UID: alice/box1, found 3 factors for M674227 from 2^ 1 to 2^36 [kavrin 0.21 75bit_mul32]\n"},
    // The factor in the second class ends the range; the checkpoint written after that class
    // is removed at the end.
    {"StopAfterFactorClass",
     {"StopAfterFactor=2", "Checkpoints=1", "CheckpointDelay=0"},
     "Factor=100043,1,18\n",
     "M100043 has a factor: 200087 [TF:1:18*:kavrin 0.21 75bit_mul32]\n"
     "found 1 factor for M100043 from 2^ 1 to 2^18 (partially tested) [kavrin 0.21 "
     "75bit_mul32]\n"},
};

void PrintTo(const results_case &c, std::ostream *os) {
  *os << c.name;
}

class ResultsFile : public ::testing::TestWithParam<results_case> {};

TEST_P(ResultsFile, LinesByteForByte) {
  const results_case &c = GetParam();
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", e2e::quick_ini(c.ini) + "SievePrimes=2000\n");
  dir.write("worktodo.txt", c.work);
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {}, 2);
  ASSERT_EQ(run.status, 0) << run.out;

  EXPECT_EQ(e2e::mask_time_stamps(dir.read("results.txt")), c.expected);
  EXPECT_EQ(run.out.find("UID:"), std::string::npos);
  EXPECT_EQ(run.out.find("[<time stamp>]"), std::string::npos);
  EXPECT_EQ(e2e::mask_time_stamps(run.out), run.out) << "time stamp on the screen";
  for (const char *ckp : {"M100043.ckp", "M100769.ckp", "M100003.ckp", "M674227.ckp"})
    EXPECT_FALSE(dir.exists(ckp)) << ckp;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultsFile, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// StopAfterFactor=2 on the screen: two progress lines, the factor, the partial range line.
TEST(ResultsFileScreen, StopAfterFactorClassEndsAfterTheFactorsClass) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini",
            e2e::quick_ini({"StopAfterFactor=2", "Checkpoints=1", "CheckpointDelay=0",
                            "ProgressHeader=H", "ProgressFormat=%c", "SievePrimes=2000"}));
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {"-tf", "100043", "1", "18"}, 2);
  ASSERT_EQ(run.status, 0) << run.out;
  const auto from = run.out.find("Using GPU kernel");
  ASSERT_NE(from, std::string::npos) << run.out;
  EXPECT_EQ(e2e::mask_time_spent(run.out.substr(from)),
            "Using GPU kernel \"75bit_mul32\"\n"
            "H\n"
            "  1\n"
            "  2\n"
            "M100043 has a factor: 200087\n"
            "found 1 factor for M100043 from 2^ 1 to 2^18 (partially tested) [kavrin 0.21 "
            "75bit_mul32]\n"
            "tf(): total time spent: <t>\n"
            "\n");
}

} // namespace
