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
#include <string>
#include <vector>

#include "params.h"
#include "report/checkpoint.h"
#include "support/capture.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

constexpr unsigned int EXPONENT = 66362159;

// A checkpoint line with a correct checksum for any field values.
std::string signed_line(unsigned int exponent, int bit_min, int bit_max, int classes,
                        const char *version, const std::string &class_text,
                        const std::string &factor_text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
  // (-Wrestrict): silenced for this statement only.
  const std::string text = "M" + std::to_string(exponent) + " " + std::to_string(bit_min) + " " +
                           std::to_string(bit_max) + " " + std::to_string(classes) + " " + version +
                           ": " + class_text + " " + factor_text;
#pragma GCC diagnostic pop
  return oracle::signed_checkpoint(text);
}

std::string signed_line(int bit_min, int bit_max, int last_class, int factors) {
  return signed_line(EXPONENT, bit_min, bit_max, CLASS_MODULUS, PROGRAM_VERSION,
                     std::to_string(last_class), std::to_string(factors));
}

class CheckpointFile : public ::testing::Test {
protected:
  testsupport::temp_dir dir;
  testsupport::scoped_chdir cd{dir.path()};
  const std::string name = "M66362159.ckp";
  const std::string temp = "M66362159.ckp.tmp";

  // load_checkpoint for the usual range, checking that it prints nothing.
  int load(int bit_min, int bit_max, int *c, int *f) {
    testsupport::stdout_capture cap;
    const int ok = load_checkpoint(EXPONENT, bit_min, bit_max, c, f);
    EXPECT_EQ(cap.finish(), "");
    return ok;
  }
};

TEST_F(CheckpointFile, WorkedExample) {
  save_checkpoint(EXPONENT, 64, 65, 123, 0);
#ifdef MORE_CLASSES
  EXPECT_EQ(dir.read(name), "M66362159 64 65 4620 0.21: 123 0 32A73D84");
#else
  EXPECT_EQ(dir.read(name), "M66362159 64 65 420 0.21: 123 0 F8AC7779");
#endif
  EXPECT_FALSE(dir.exists(temp));
  int c = 0, f = 0;
  EXPECT_EQ(load(64, 65, &c, &f), 1);
  EXPECT_EQ(c, 123);
  EXPECT_EQ(f, 0);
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
    int bit_min, bit_max, last_class, factors;
  };
  const round_trip cases[] = {
      {EXPONENT, 64, 65, 0, 0},
      {EXPONENT, 70, 74, CLASS_MODULUS - 1, 3},
      {100003, 1, 81, 17, 2147483647},
      {4294967291u, 94, 95, CLASS_MODULUS / 2, 12},
  };
  for (const auto &r : cases) {
    SCOPED_TRACE(r.exponent);
    testsupport::stdout_capture cap;
    save_checkpoint(r.exponent, r.bit_min, r.bit_max, r.last_class, r.factors);
    EXPECT_EQ(cap.finish(), "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
    // (-Wrestrict): silenced for this statement only.
    const std::string file = "M" + std::to_string(r.exponent) + ".ckp";
#pragma GCC diagnostic pop
    EXPECT_EQ(dir.read(file),
              signed_line(r.exponent, r.bit_min, r.bit_max, CLASS_MODULUS, PROGRAM_VERSION,
                          std::to_string(r.last_class), std::to_string(r.factors)));
    int c = 0, f = 0;
    EXPECT_EQ(load_checkpoint(r.exponent, r.bit_min, r.bit_max, &c, &f), 1);
    EXPECT_EQ(c, r.last_class);
    EXPECT_EQ(f, r.factors);
  }
}

TEST_F(CheckpointFile, OverwritesTheLastCheckpoint) {
  save_checkpoint(EXPONENT, 64, 65, 5, 0);
  save_checkpoint(EXPONENT, 64, 65, 9, 1);
  int c = 0, f = 0;
  EXPECT_EQ(load(64, 65, &c, &f), 1);
  EXPECT_EQ(c, 9);
  EXPECT_EQ(f, 1);
  EXPECT_FALSE(dir.exists(temp));
}

struct refused_case {
  const char *what;
  std::string content;
  int bit_min = 64, bit_max = 65; // the range the reader asks for
};

std::vector<refused_case> refused_cases() {
  const std::string good = signed_line(64, 65, 123, 2);
  std::string lower = good;
  for (size_t i = lower.size() - 8; i < lower.size(); i++)
    lower[i] = std::tolower(lower[i]);
  std::string bad_crc = good;
  bad_crc.back() = bad_crc.back() == '0' ? '1' : '0';
  const int other_classes = CLASS_MODULUS == 4620 ? 420 : 4620;
  return {
      {"empty file", ""},
      {"other exponent",
       signed_line(EXPONENT + 2, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "1", "0")},
      {"other bit_min", good, 63, 65},
      {"other bit_max", good, 64, 66},
      {"other build's class count",
       signed_line(EXPONENT, 64, 65, other_classes, PROGRAM_VERSION, "123", "2")},
      {"other version", signed_line(EXPONENT, 64, 65, CLASS_MODULUS, "0.20", "123", "2")},
      {"wrong checksum", bad_crc},
      {"lower-case checksum", lower},
      {"checksum of 7 digits", good.substr(0, good.size() - 1)},
      {"trailing line end", good + "\n"},
      {"trailing CR LF", good + "\r\n"},
      {"trailing blank", good + " "},
      {"NUL byte and more after the line", good + std::string(1, '\0') + "junk"},
      {"longer than 99 bytes", good + std::string(100, ' ')},
      {"truncated", good.substr(0, good.size() / 2)},
      {"head only", good.substr(0, good.find(':') + 2)},
      {"class -1", signed_line(64, 65, -1, 0)},
      {"class of CLASS_MODULUS", signed_line(64, 65, CLASS_MODULUS, 0)},
      {"negative factor count", signed_line(64, 65, 3, -1)},
      {"class not a number",
       signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "1x3", "0")},
      {"class with a plus sign",
       signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "+123", "2")},
      {"class with a leading zero",
       signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "0123", "2")},
      {"factor count beyond int",
       signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "12", "99999999999")},
      {"factor count missing",
       signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "12", "")},
      {"two blanks between the numbers",
       signed_line(EXPONENT, 64, 65, CLASS_MODULUS, PROGRAM_VERSION, "12", " 2")},
  };
}

TEST_F(CheckpointFile, RefusesEveryMalformedFile) {
  for (const auto &r : refused_cases()) {
    SCOPED_TRACE(r.what);
    dir.write(name, r.content);
    int c = 7, f = 7;
    EXPECT_EQ(load(r.bit_min, r.bit_max, &c, &f), 0);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(f, 0);
    // A refused file is left alone.
    EXPECT_EQ(dir.read(name), r.content);
  }
}

TEST_F(CheckpointFile, RefusesMissingAndUnreadableFiles) {
  int c = 7, f = 7;
  EXPECT_EQ(load(64, 65, &c, &f), 0);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(f, 0);

  std::filesystem::create_directory(dir.file(name));
  EXPECT_EQ(load(64, 65, &c, &f), 0);
}

TEST_F(CheckpointFile, RemoveDeletesQuietly) {
  save_checkpoint(EXPONENT, 64, 65, 1, 0);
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
  save_checkpoint(EXPONENT, 64, 65, 1, 0);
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
  EXPECT_EQ(cap.finish(), "WARNING: can't delete the checkpoint file \"M66362159.ckp\"\n");
}

// Each fixture makes one step of the write fail; the previous checkpoint must survive it
// unchanged, and the warning names the checkpoint file.
TEST_F(CheckpointFile, FailedWriteKeepsTheOldCheckpoint) {
  struct failure {
    const char *what;
    void (*arrange)(const testsupport::temp_dir &, const std::string &temp);
  };
  const failure failures[] = {
      {"temporary name taken by a directory",
       [](const testsupport::temp_dir &d, const std::string &t) {
         std::filesystem::create_directory(d.file(t));
       }},
      {"disk full while writing",
       [](const testsupport::temp_dir &d, const std::string &t) {
         std::filesystem::create_symlink("/dev/full", d.file(t));
       }},
  };
  for (const auto &fail : failures) {
    SCOPED_TRACE(fail.what);
    std::filesystem::remove_all(dir.file(temp));
    save_checkpoint(EXPONENT, 64, 65, 100, 1);
    const std::string before = dir.read(name);
    fail.arrange(dir, temp);
    testsupport::stdout_capture cap;
    save_checkpoint(EXPONENT, 64, 65, 200, 2);
    EXPECT_EQ(cap.finish(), "WARNING, could not write checkpoint file \"M66362159.ckp\"\n");
    EXPECT_EQ(dir.read(name), before);
    int c = 0, f = 0;
    EXPECT_EQ(load(64, 65, &c, &f), 1);
    EXPECT_EQ(c, 100);
  }
  // What open refused is not removed; what the writer created is.
  std::filesystem::remove_all(dir.file(temp));
  std::filesystem::create_directory(dir.file(temp));
  testsupport::stdout_capture cap;
  save_checkpoint(EXPONENT, 64, 65, 300, 3);
  cap.finish();
  EXPECT_TRUE(std::filesystem::is_directory(dir.file(temp)));
}

TEST_F(CheckpointFile, RenameFailureLeavesNoTemporaryFile) {
  std::filesystem::create_directory(dir.file(name));
  dir.write(name + "/keep", "x");
  testsupport::stdout_capture cap;
  save_checkpoint(EXPONENT, 64, 65, 1, 0);
  EXPECT_EQ(cap.finish(), "WARNING, could not write checkpoint file \"M66362159.ckp\"\n");
  EXPECT_FALSE(dir.exists(temp));
}

// A write interrupted earlier left a torn temporary file beside an intact checkpoint: the
// reader goes by the checkpoint alone, and the next write replaces both cleanly.
TEST_F(CheckpointFile, LeftoverTemporaryFileIsHarmless) {
  save_checkpoint(EXPONENT, 64, 65, 40, 1);
  dir.write(temp, signed_line(64, 65, 41, 1).substr(0, 20));
  int c = 0, f = 0;
  EXPECT_EQ(load(64, 65, &c, &f), 1);
  EXPECT_EQ(c, 40);
  save_checkpoint(EXPONENT, 64, 65, 42, 1);
  EXPECT_EQ(load(64, 65, &c, &f), 1);
  EXPECT_EQ(c, 42);
  EXPECT_FALSE(dir.exists(temp));
}

// A process killed at random moments while it writes checkpoint after checkpoint: after
// every kill the reader finds a valid checkpoint, the first one or a later one.
TEST_F(CheckpointFile, KilledWriterNeverLeavesATornCheckpoint) {
  save_checkpoint(EXPONENT, 64, 65, 0, 0);
  std::mt19937 rng(2024);
  for (int round = 0; round < 25; round++) {
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Bounded, so that a child whose parent died does not write on for ever.
      for (int i = 1; i < 200000; i++)
        save_checkpoint(EXPONENT, 64, 65, i % CLASS_MODULUS, i);
      _exit(0);
    }
    usleep(200 + rng() % 3000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    int c = 0, f = 0;
    ASSERT_EQ(load(64, 65, &c, &f), 1) << "round " << round << ": \"" << dir.read(name) << "\"";
    EXPECT_EQ(c, f % CLASS_MODULUS);
  }
}

} // namespace
