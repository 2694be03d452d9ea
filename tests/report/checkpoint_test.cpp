// The checkpoint file: the exact line written, what the reader accepts and everything it
// must refuse, removal, and that no failure or crash while writing leaves a torn checkpoint.
// Built for both class counts; expected lines carry CRCs from the GMP oracle, not from the
// code under test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "params.h"
#include "report/checkpoint.h"
#include "support/capture.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

constexpr unsigned int EXPONENT = 66362159;
// Exponents with known factors (checked against GMP in the round-trip test): the reader
// refuses any listed number that does not divide M(p).
constexpr unsigned int P3 = 674227; // 265645439 * 5977696583 * 38211140999 divide M(P3)
const std::vector<std::string> P3_FACTORS = {"265645439", "38211140999", "5977696583"};

// A checkpoint line with a correct checksum for any field values; `rest` is everything
// between ": " and the checksum.
std::string signed_line(unsigned int exponent, int bit_min, int bit_max, int classes,
                        const char *version, const std::string &rest) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
  // (-Wrestrict): silenced for this statement only.
  const std::string text = "M" + std::to_string(exponent) + " " + std::to_string(bit_min) + " " +
                           std::to_string(bit_max) + " " + std::to_string(classes) + " " + version +
                           ": " + rest;
#pragma GCC diagnostic pop
  return oracle::signed_checkpoint(text);
}

// The line of the usual exponent and this build, newer form.
std::string signed_line(int bit_min, int bit_max, int last_class, int count,
                        const std::string &factors = "0", unsigned long long ms = 0) {
  return signed_line(EXPONENT, bit_min, bit_max, CLASS_MODULUS, PROGRAM_VERSION,
                     std::to_string(last_class) + " " + std::to_string(count) + " " + factors +
                         " " + std::to_string(ms));
}

checkpoint_state state_of(int last_class, std::vector<std::string> factors = {},
                          unsigned long long ms = 0) {
  checkpoint_state s;
  s.last_class = last_class;
  s.factor_count = static_cast<int>(factors.size());
  s.factors = std::move(factors);
  s.elapsed_ms = ms;
  return s;
}

class CheckpointFile : public ::testing::Test {
protected:
  testsupport::temp_dir dir;
  testsupport::scoped_chdir cd{dir.path()};
  const std::string name = "M66362159.ckp";
  const std::string temp = "M66362159.ckp.tmp";

  // Each test starts a range of its own: no warning of an earlier one is held back.
  void SetUp() override {
    testsupport::stdout_capture quiet;
    end_checkpoint_warnings();
    quiet.finish();
  }

  void save(int bit_min, int bit_max, int last_class, std::vector<std::string> factors = {},
            unsigned long long ms = 0) {
    save_checkpoint(EXPONENT, bit_min, bit_max, state_of(last_class, std::move(factors), ms));
  }

  // load_checkpoint for the usual exponent, checking that it prints nothing.
  int load(int bit_min, int bit_max, checkpoint_state *s) {
    testsupport::stdout_capture cap;
    const int ok = load_checkpoint(EXPONENT, bit_min, bit_max, s);
    EXPECT_EQ(cap.finish(), "");
    return ok;
  }
};

TEST_F(CheckpointFile, WorkedExample) {
  save(64, 65, 123, {}, 4711);
  EXPECT_EQ(dir.read(name), signed_line(64, 65, 123, 0, "0", 4711));
  EXPECT_FALSE(dir.exists(temp));
  checkpoint_state s;
  EXPECT_EQ(load(64, 65, &s), 1);
  EXPECT_EQ(s.last_class, 123);
  EXPECT_EQ(s.factor_count, 0);
  EXPECT_TRUE(s.factors.empty());
  EXPECT_EQ(s.elapsed_ms, 4711u);
}

// The five fields after the colon, as the assignment clients parse them.
TEST_F(CheckpointFile, LineHasTheFiveFieldsClientsRead) {
  save_checkpoint(P3, 1, 36, state_of(17, {P3_FACTORS[0], P3_FACTORS[2]}, 123456));
  const std::regex form("M674227 1 36 [0-9]+ [0-9.]+: ([0-9]+) ([0-9]+) ([0-9,]+) ([0-9]+) "
                        "[0-9A-F]{8}");
  std::smatch m;
  const std::string line = dir.read("M674227.ckp");
  ASSERT_TRUE(std::regex_match(line, m, form)) << line;
  EXPECT_EQ(m[1], "17");
  EXPECT_EQ(m[2], "2");
  EXPECT_EQ(m[3], "265645439,5977696583");
  EXPECT_EQ(m[4], "123456");
}

// Checkpoints of the older form, "<class> <count> <CRC>" after the colon, are still read.
TEST_F(CheckpointFile, OlderFormIsRead) {
#ifdef MORE_CLASSES
  dir.write(name, "M66362159 64 65 4620 0.21: 123 0 32A73D84");
#else
  dir.write(name, "M66362159 64 65 420 0.21: 123 0 F8AC7779");
#endif
  checkpoint_state s;
  EXPECT_EQ(load(64, 65, &s), 1);
  EXPECT_EQ(s.last_class, 123);
  EXPECT_EQ(s.factor_count, 0);
  dir.write(name, signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "7 2"));
  EXPECT_EQ(load(64, 65, &s), 1);
  EXPECT_EQ(s.last_class, 7);
  EXPECT_EQ(s.factor_count, 2);
  EXPECT_TRUE(s.factors.empty());
  EXPECT_EQ(s.elapsed_ms, 0u);
}

TEST(CheckpointName, FormedFromTheExponent) {
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_name(66362159, name, sizeof name);
  EXPECT_STREQ(name, "M66362159.ckp");
  checkpoint_name(4294967291u, name, sizeof name);
  EXPECT_STREQ(name, "M4294967291.ckp");
}

TEST_F(CheckpointFile, WriteThenReadRoundTrips) {
  struct round_trip {
    unsigned int exponent;
    int bit_min, bit_max, last_class;
    std::vector<std::string> factors;
    unsigned long long ms;
  };
  const round_trip cases[] = {
      {EXPONENT, 64, 65, 0, {}, 0},
      {P3, 1, 36, CLASS_MODULUS - 1, P3_FACTORS, 18446744073709551615ull},
      {100043, 1, 81, 17, {"200087"}, 1},
      {4294967291u, 94, 95, CLASS_MODULUS / 2, {}, 86400000},
  };
  for (const auto &r : cases) {
    SCOPED_TRACE(r.exponent);
    for (const auto &f : r.factors)
      ASSERT_TRUE(oracle::divides_mersenne(r.exponent, mpz_class(f))) << f;
    testsupport::stdout_capture cap;
    save_checkpoint(r.exponent, r.bit_min, r.bit_max, state_of(r.last_class, r.factors, r.ms));
    EXPECT_EQ(cap.finish(), "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
    // (-Wrestrict): silenced for this statement only.
    const std::string file = "M" + std::to_string(r.exponent) + ".ckp";
#pragma GCC diagnostic pop
    std::string list;
    for (const auto &f : r.factors)
      list += (list.empty() ? "" : ",") + f;
    EXPECT_EQ(dir.read(file),
              signed_line(r.exponent, r.bit_min, r.bit_max, CLASS_MODULUS, PROGRAM_VERSION,
                          std::to_string(r.last_class) + " " + std::to_string(r.factors.size()) +
                              " " + (list.empty() ? "0" : list) + " " + std::to_string(r.ms)));
    checkpoint_state s;
    EXPECT_EQ(load_checkpoint(r.exponent, r.bit_min, r.bit_max, &s), 1);
    EXPECT_EQ(s.last_class, r.last_class);
    EXPECT_EQ(s.factor_count, static_cast<int>(r.factors.size()));
    EXPECT_EQ(s.factors, r.factors);
    EXPECT_EQ(s.elapsed_ms, r.ms);
  }
}

TEST_F(CheckpointFile, OverwritesTheLastCheckpoint) {
  save(64, 65, 5);
  save(64, 65, 9, {}, 10);
  checkpoint_state s;
  EXPECT_EQ(load(64, 65, &s), 1);
  EXPECT_EQ(s.last_class, 9);
  EXPECT_EQ(s.elapsed_ms, 10u);
  EXPECT_FALSE(dir.exists(temp));
}

struct refused_case {
  const char *what;
  std::string content;
  int bit_min = 64, bit_max = 65; // the range the reader asks for
};

std::vector<refused_case> refused_cases() {
  const std::string good = signed_line(64, 65, 123, 0, "0", 77);
  std::string lower = good;
  for (size_t i = lower.size() - 8; i < lower.size(); i++)
    lower[i] = std::tolower(lower[i]);
  std::string bad_crc = good;
  bad_crc.back() = bad_crc.back() == '0' ? '1' : '0';
  const int other_classes = CLASS_MODULUS == 4620 ? 420 : 4620;
  auto rest = [](const std::string &r) {
    return signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, r);
  };
  // P3's checkpoint, read as if it were EXPONENT's: the test writes it under P3's name.
  auto p3_rest = [](const std::string &r) {
    return signed_line(P3, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, r);
  };
  return {
      {"empty file", ""},
      {"other exponent",
       signed_line(EXPONENT + 2, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "1 0 0 0")},
      {"other bit_min", good, 63, 65},
      {"other bit_max", good, 64, 66},
      {"other build's class count",
       signed_line(EXPONENT, 64, 65, other_classes, PROGRAM_VERSION, "123 0 0 77")},
      {"other version", signed_line(EXPONENT, 64, 65, CLASS_MODULUS, "0.20", "123 0 0 77")},
      {"wrong checksum", bad_crc},
      {"lower-case checksum", lower},
      {"checksum of 7 digits", good.substr(0, good.size() - 1)},
      {"trailing line end", good + "\n"},
      {"trailing CR LF", good + "\r\n"},
      {"trailing blank", good + " "},
      {"NUL byte and more after the line", good + std::string(1, '\0') + "junk"},
      {"longer than the reader's limit", good + std::string(5000, ' ')},
      {"truncated", good.substr(0, good.size() / 2)},
      {"head only", good.substr(0, good.find(':') + 2)},
      {"class -1", signed_line(64, 65, -1, 0)},
      {"class of CLASS_MODULUS", signed_line(64, 65, CLASS_MODULUS, 0)},
      {"negative factor count", signed_line(64, 65, 3, -1)},
      {"class not a number", rest("1x3 0 0 0")},
      {"class with a plus sign", rest("+123 0 0 0")},
      {"class with a leading zero", rest("0123 0 0 0")},
      {"factor count beyond int", rest("12 99999999999 0 0")},
      {"factor count missing", rest("12")},
      {"two blanks between the numbers", rest("12  0 0 0")},
      {"four fields", rest("12 0 0")},
      {"six fields", rest("12 0 0 0 0")},
      {"older form with a negative count", rest("12 -1")},
      // The factor list must match the count, and every number in it must divide M(p).
      {"count above the list", rest("12 2 0 0")},
      {"count below the list", rest("12 0 200087 0")},
      {"a number that does not divide M(p)", rest("12 1 200087 0")},
      {"one of two does not divide", p3_rest("12 2 265645439,265645441 0")},
      {"factor with a leading zero", p3_rest("12 1 0265645439 0")},
      {"empty list item", p3_rest("12 2 265645439,,5977696583 0")},
      {"list ending in a comma", p3_rest("12 1 265645439, 0")},
      {"factor 1", rest("12 1 1 0")},
      {"negative time", rest("12 0 0 -5")},
      {"time with a plus sign", rest("12 0 0 +5")},
      {"time beyond 64 bits", rest("12 0 0 18446744073709551616")},
      {"time missing", rest("12 0 0 ")},
  };
}

TEST_F(CheckpointFile, RefusesEveryMalformedFile) {
  for (const auto &r : refused_cases()) {
    SCOPED_TRACE(r.what);
    const bool of_p3 = r.content.rfind("M674227 ", 0) == 0;
    const std::string file = of_p3 ? "M674227.ckp" : name;
    dir.write(file, r.content);
    checkpoint_state s = state_of(7, {"x"}, 7);
    testsupport::stdout_capture cap;
    EXPECT_EQ(load_checkpoint(of_p3 ? P3 : EXPONENT, r.bit_min, r.bit_max, &s), 0);
    EXPECT_EQ(cap.finish(), "");
    EXPECT_EQ(s.last_class, -1);
    EXPECT_EQ(s.factor_count, 0);
    EXPECT_TRUE(s.factors.empty());
    EXPECT_EQ(s.elapsed_ms, 0u);
    // A refused file is left alone.
    EXPECT_EQ(dir.read(file), r.content);
    std::filesystem::remove(dir.file(file));
  }
}

TEST_F(CheckpointFile, RefusesMissingAndUnreadableFiles) {
  checkpoint_state s = state_of(7);
  EXPECT_EQ(load(64, 65, &s), 0);
  EXPECT_EQ(s.last_class, -1);

  std::filesystem::create_directory(dir.file(name));
  EXPECT_EQ(load(64, 65, &s), 0);
}

TEST_F(CheckpointFile, RemoveDeletesQuietly) {
  save(64, 65, 1);
  {
    testsupport::stdout_capture cap;
    remove_checkpoint(EXPONENT);
    EXPECT_EQ(cap.finish(), "");
  }
  EXPECT_FALSE(dir.exists(name));
  testsupport::stdout_capture cap;
  remove_checkpoint(EXPONENT); // not there any more: nothing to say
  EXPECT_EQ(cap.finish(), "");
}

TEST_F(CheckpointFile, RemoveTakesALeftoverTemporaryFile) {
  save(64, 65, 1);
  dir.write(temp, "M66362159 64 6");
  remove_checkpoint(EXPONENT);
  EXPECT_FALSE(dir.exists(name));
  EXPECT_FALSE(dir.exists(temp));
}

TEST_F(CheckpointFile, RemoveWarnsWhenDeletionFails) {
  // A non-empty directory of that name cannot be removed.
  std::filesystem::create_directory(dir.file(name));
  dir.write(name + "/keep", "x");
  testsupport::stdout_capture cap;
  remove_checkpoint(EXPONENT);
  EXPECT_EQ(cap.finish(),
            "WARNING: can't delete the checkpoint file \"M66362159.ckp\": Directory not empty\n");
}

// Each fixture makes one step of the write fail; the previous checkpoint must survive it
// unchanged, and the warning names the checkpoint file.
TEST_F(CheckpointFile, FailedWriteKeepsTheOldCheckpoint) {
  struct failure {
    const char *what;
    void (*arrange)(const testsupport::temp_dir &, const std::string &temp);
  };
  struct failure_reason {
    const char *what;
    void (*arrange)(const testsupport::temp_dir &, const std::string &temp);
    const char *reason;
  };
  const failure_reason failures[] = {
      {"temporary name taken by a directory",
       [](const testsupport::temp_dir &d, const std::string &t) {
         std::filesystem::create_directory(d.file(t));
       },
       "Is a directory"},
      {"disk full while writing",
       [](const testsupport::temp_dir &d, const std::string &t) {
         std::filesystem::create_symlink("/dev/full", d.file(t));
       },
       "No space left on device"},
  };
  for (const auto &fail : failures) {
    SCOPED_TRACE(fail.what);
    std::filesystem::remove_all(dir.file(temp));
    save(64, 65, 100);
    const std::string before = dir.read(name);
    fail.arrange(dir, temp);
    testsupport::stdout_capture cap;
    save(64, 65, 200);
    end_checkpoint_warnings();
    EXPECT_EQ(cap.finish(), std::string("WARNING, could not write checkpoint file "
                                        "\"M66362159.ckp\": ") +
                                fail.reason + "\n");
    EXPECT_EQ(dir.read(name), before);
    checkpoint_state s;
    EXPECT_EQ(load(64, 65, &s), 1);
    EXPECT_EQ(s.last_class, 100);
  }
  // What open refused is not removed; what the writer created is.
  std::filesystem::remove_all(dir.file(temp));
  std::filesystem::create_directory(dir.file(temp));
  testsupport::stdout_capture cap;
  save(64, 65, 300);
  cap.finish();
  EXPECT_TRUE(std::filesystem::is_directory(dir.file(temp)));
}

TEST_F(CheckpointFile, RenameFailureLeavesNoTemporaryFile) {
  std::filesystem::create_directory(dir.file(name));
  dir.write(name + "/keep", "x");
  testsupport::stdout_capture cap;
  save(64, 65, 1);
  end_checkpoint_warnings();
  EXPECT_EQ(cap.finish(),
            "WARNING, could not write checkpoint file \"M66362159.ckp\": Is a directory\n");
  EXPECT_FALSE(dir.exists(temp));
}

// A directory we may not write (or a full disk) fails every class's checkpoint alike: the
// warning is shown once, and the range's end counts the repeats.
TEST_F(CheckpointFile, RepeatedWarningShownOncePerRange) {
  std::filesystem::create_directory(dir.file(name));
  dir.write(name + "/keep", "x");
  testsupport::stdout_capture cap;
  for (int c = 1; c <= 960; ++c)
    save(64, 65, c);
  end_checkpoint_warnings();
  save(64, 65, 961);
  end_checkpoint_warnings();
  const std::string once =
      "WARNING, could not write checkpoint file \"M66362159.ckp\": Is a directory\n";
  EXPECT_EQ(cap.finish(),
            once + "WARNING, the checkpoint warning above came 959 more times in this range\n" +
                once);
}

// At start-up the temporary files of checkpoint writes a crash cut short go: regular files of
// exactly the names "M<digits>.ckp.tmp"; every other name, and a link or a directory of such a
// name, stays.
TEST_F(CheckpointFile, StaleTemporaryFilesRemovedAtStartUp) {
  for (const char *n : {"M66362159.ckp.tmp", "M1.ckp.tmp"})
    dir.write(n, "torn");
  const char *kept[] = {"M.ckp.tmp",  "Mx1.ckp.tmp", "M1x.ckp.tmp", "M1.ckp.tmp.x",
                        "m1.ckp.tmp", "M1.ckp",      "xM1.ckp.tmp", "M-1.ckp.tmp"};
  for (const char *n : kept)
    dir.write(n, "data");
  std::filesystem::create_symlink("M1.ckp", dir.file("M2.ckp.tmp"));
  std::filesystem::create_directory(dir.file("M3.ckp.tmp"));
  remove_stale_checkpoint_temps();
  EXPECT_FALSE(dir.exists("M66362159.ckp.tmp"));
  EXPECT_FALSE(dir.exists("M1.ckp.tmp"));
  for (const char *n : kept)
    EXPECT_EQ(dir.read(n), "data") << n;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("M2.ckp.tmp")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("M3.ckp.tmp")));
}

// A write interrupted earlier left a torn temporary file beside an intact checkpoint: the
// reader goes by the checkpoint alone, and the next write replaces both cleanly.
TEST_F(CheckpointFile, LeftoverTemporaryFileIsHarmless) {
  save(64, 65, 40);
  dir.write(temp, signed_line(64, 65, 41, 0).substr(0, 20));
  checkpoint_state s;
  EXPECT_EQ(load(64, 65, &s), 1);
  EXPECT_EQ(s.last_class, 40);
  save(64, 65, 42);
  EXPECT_EQ(load(64, 65, &s), 1);
  EXPECT_EQ(s.last_class, 42);
  EXPECT_FALSE(dir.exists(temp));
}

// A process killed at random moments while it writes checkpoint after checkpoint: after
// every kill the reader finds a valid checkpoint, the first one or a later one.
TEST_F(CheckpointFile, KilledWriterNeverLeavesATornCheckpoint) {
  save(64, 65, 0);
  std::mt19937 rng(2024);
  for (int round = 0; round < 25; round++) {
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Bounded, so that a child whose parent died does not write on for ever.
      for (int i = 1; i < 200000; i++)
        save(64, 65, i % CLASS_MODULUS, {}, static_cast<unsigned long long>(i));
      _exit(0);
    }
    usleep(200 + rng() % 3000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    checkpoint_state s;
    ASSERT_EQ(load(64, 65, &s), 1) << "round " << round << ": \"" << dir.read(name) << "\"";
    EXPECT_EQ(s.last_class, static_cast<int>(s.elapsed_ms % CLASS_MODULUS));
  }
}

} // namespace
