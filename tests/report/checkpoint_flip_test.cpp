// The checkpoint reader accepts only the exact line the writer makes: every 1- and 2-bit flip
// of a valid checkpoint is refused, whether it lands in the head, the numbers, the blanks or
// the checksum (an upper-case hex digit flipped to lower case included). The valid lines carry
// CRCs from the GMP oracle.
#include <gtest/gtest.h>

#include <string>

#include "params.h"
#include "report/checkpoint.h"
#include "support/capture.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

constexpr unsigned int EXPONENT = 100043;

std::string valid_line(int last_class, int factors) {
  const std::string text = "M" + std::to_string(EXPONENT) + " 1 36 " +
                           std::to_string(CLASS_MODULUS) + " " + PROGRAM_VERSION + ": " +
                           std::to_string(last_class) + " " + std::to_string(factors);
  return oracle::signed_checkpoint(text);
}

TEST(CheckpointFlips, EveryOneAndTwoBitFlipIsRefused) {
  testsupport::temp_dir dir;
  testsupport::scoped_chdir cd{dir.path()};
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_name(EXPONENT, name, sizeof name);
  auto accepted = [&](const std::string &bytes) {
    dir.write(name, bytes);
    int c = 0, n = 0;
    return load_checkpoint(EXPONENT, 1, 36, &c, &n) == 1;
  };

  for (const auto &[last_class, factors] : {std::pair{0, 0}, {CLASS_MODULUS - 1, 3}}) {
    const std::string good = valid_line(last_class, factors);
    SCOPED_TRACE(good);
    ASSERT_TRUE(accepted(good));
    const size_t bits = 8 * good.size();
    for (size_t i = 0; i < bits; ++i) {
      std::string one = good;
      one[i / 8] = static_cast<char>(one[i / 8] ^ (1 << (i % 8)));
      EXPECT_FALSE(accepted(one)) << "bit " << i;
      for (size_t j = i + 1; j < bits; ++j) {
        std::string two = one;
        two[j / 8] = static_cast<char>(two[j / 8] ^ (1 << (j % 8)));
        if (accepted(two)) ADD_FAILURE() << "bits " << i << " and " << j << " flipped: " << two;
      }
    }
    // The writer's form exactly: no line end after it, and nothing else appended.
    EXPECT_FALSE(accepted(good + "\n"));
    EXPECT_FALSE(accepted(good + std::string(1, '\0')));
  }
}

} // namespace
