// The checkpoint reader accepts only the exact line the writer makes: every 1- and 2-bit flip
// of a valid checkpoint (both forms, with and without factors) is refused, whether it lands in the
// head, the numbers, the blanks or the checksum (an upper-case hex digit flipped to lower case
// included). The valid lines carry CRCs from the GMP oracle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "params.h"
#include "report/checkpoint.h"
#include "support/capture.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

constexpr unsigned int EXPONENT = 100043;

// The line the writer makes: the five-field form, or the older three-field one the reader takes.
std::string valid_line(const std::string &fields) {
  std::string text = "M";
  text += std::to_string(EXPONENT);
  text += " 1 36 ";
  text += std::to_string(CLASS_MODULUS);
  text += " " PROGRAM_VERSION ": ";
  text += fields;
  return oracle::signed_checkpoint(text);
}

TEST(CheckpointFlips, EveryOneAndTwoBitFlipIsRefused) {
  testsupport::temp_dir dir;
  testsupport::scoped_chdir cd{dir.path()};
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_name(EXPONENT, name, sizeof name);
  auto accepted = [&](const std::string &bytes) {
    checkpoint_state state;
    dir.write(name, bytes);
    return load_checkpoint(EXPONENT, 1, 36, &state) == 1;
  };
  // The flips are written over the file in place: the same length, so no truncation, and
  // some 200000 of them take seconds rather than minutes.
  auto accepted_in_place = [&](int fd, const std::string &bytes) {
    checkpoint_state state;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return load_checkpoint(EXPONENT, 1, 36, &state) == 1;
  };

  // The factors of M100043 below 2^36, which the reader checks.
  const std::string last = std::to_string(CLASS_MODULUS - 1);
  for (const std::string &fields :
       {std::string("0 0 0 0"), last + " 3 200087,9604129,47420383 987654", std::string("17 0")}) {
    const std::string good = valid_line(fields);
    SCOPED_TRACE(good);
    ASSERT_TRUE(accepted(good));
    const int fd = open(name, O_WRONLY);
    ASSERT_GE(fd, 0);
    const size_t bits = 8 * good.size();
    for (size_t i = 0; i < bits; ++i) {
      std::string one = good;
      one[i / 8] = static_cast<char>(one[i / 8] ^ (1 << (i % 8)));
      EXPECT_FALSE(accepted_in_place(fd, one)) << "bit " << i;
      for (size_t j = i + 1; j < bits; ++j) {
        std::string two = one;
        two[j / 8] = static_cast<char>(two[j / 8] ^ (1 << (j % 8)));
        if (accepted_in_place(fd, two))
          ADD_FAILURE() << "bits " << i << " and " << j << " flipped: " << two;
      }
    }
    close(fd);
    // The writer's form exactly: no line end after it, and nothing else appended.
    EXPECT_FALSE(accepted(good + "\n"));
    EXPECT_FALSE(accepted(good + std::string(1, '\0')));
  }
}

} // namespace
