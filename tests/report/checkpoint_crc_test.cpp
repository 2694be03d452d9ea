// The checkpoint CRC: published vectors, and random messages against polynomial division
// over GF(2) done with GMP (the tests' oracle).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "report/checkpoint.h"
#include "support/oracle.h"

namespace {

using oracle::crc_by_polynomial_division;

unsigned int crc(const std::string &s) {
  return checkpoint_crc(s.data(), s.size());
}

TEST(CheckpointCrc, KnownVectors) {
  struct vector_case {
    const char *text;
    unsigned int crc;
  };
  const vector_case cases[] = {
      {"", 0x00000000u},
      {"123456789", 0x89A1897Fu},
      {"abc", 0x2C17398Cu},
      {"M66362159 64 65 4620 0.21: 123 0", 0x32A73D84u}, // the checkpoint example
  };
  for (const auto &c : cases) {
    EXPECT_EQ(crc(c.text), c.crc) << c.text;
    EXPECT_EQ(crc_by_polynomial_division(c.text), c.crc) << "oracle, " << c.text;
  }
}

TEST(CheckpointCrc, RandomMessagesMatchPolynomialDivision) {
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  for (int i = 0; i < 500; i++) {
    std::string s(rng() % 120, '\0');
    for (auto &c : s)
      c = static_cast<char>(rng() & 0xFF); // bytes above 0x7F as well
    ASSERT_EQ(crc(s), crc_by_polynomial_division(s)) << "seed " << seed << " length " << s.size();
  }
}

} // namespace
