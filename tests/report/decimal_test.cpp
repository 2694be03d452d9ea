// Decimal text of factors up to 192 bits, against GMP: random values of every length, the
// edges around powers of two and ten, and the int72/int96 regroupings.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "report/decimal.h"

namespace {

// Splits v into six 32-bit words, least significant first, by masking and shifting a copy: 2^32
// becomes {0, 1, 0, 0, 0, 0}. Bits from 192 up would be dropped without notice, so callers must
// pass 0 <= v < 2^192.
void words_of(const mpz_class &v, unsigned int w[6]) {
  mpz_class x = v;
  for (int i = 0; i < 6; i++) {
    w[i] = static_cast<unsigned int>(mpz_class(x & 0xFFFFFFFFu).get_ui());
    x >>= 32;
  }
}

std::string decimal_192(const mpz_class &v) {
  unsigned int w[6];
  words_of(v, w);
  char out[DECIMAL_192_SIZE + 8];
  // Filled with a visible character so that a zero byte already in the buffer can't stand in for
  // the terminator the converter has to write.
  std::fill(std::begin(out), std::end(out), 'X');
  to_decimal_192(w, out);
  return out;
}

TEST(Decimal192, EdgeValuesMatchGmp) {
  const mpz_class one = 1;
  std::vector<mpz_class> values = {0, 1, 9, 10, 11, 99, 100};
  for (int bits : {31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 160, 191, 192}) {
    const mpz_class p = one << bits;
    values.push_back(p - 1);
    // 2^192 itself needs 193 bits and would not fit the six words, so for the last entry only
    // 2^192 - 1 is tested.
    if (bits < 192) values.push_back(p);
    if (bits < 192) values.push_back(p + 1);
  }
  mpz_class ten = 1;
  // 10^57 is the largest power of ten below 2^192 (about 6.28 * 10^57); one more round would
  // overflow the words.
  for (int digits = 1; digits <= 57; digits++) {
    ten *= 10;
    values.push_back(ten - 1);
    values.push_back(ten);
  }
  for (const auto &v : values) {
    // Guards the table above: a value too wide would be cut by words_of and show up as a
    // misleading mismatch.
    ASSERT_LT(mpz_sizeinbase(v.get_mpz_t(), 2), 193u);
    EXPECT_EQ(decimal_192(v), v.get_str(10)) << "value " << v.get_str(16);
  }
}

TEST(Decimal192, LargestValueHas58Digits) {
  const mpz_class max = (mpz_class(1) << 192) - 1;
  const std::string text = decimal_192(max);
  EXPECT_EQ(text.size(), 58u);
  EXPECT_EQ(text, "6277101735386680763835789423207666416102355444464034512895");
}

TEST(Decimal192, RandomValuesOfEveryLengthMatchGmp) {
  // A new seed on each run, printed on failure so that the failing sequence can be repeated.
  const unsigned seed = std::random_device{}();
  gmp_randclass rng(gmp_randinit_default);
  rng.seed(seed);
  for (int bits = 1; bits <= 192; bits++) {
    for (int i = 0; i < 20; i++) {
      // A top bit set so that every length really occurs.
      const mpz_class v = rng.get_z_bits(bits - 1) + (mpz_class(1) << (bits - 1));
      ASSERT_EQ(decimal_192(v), v.get_str(10)) << "seed " << seed << " value " << v.get_str(16);
    }
  }
}

TEST(DecimalInt96, WordsAreLowToHigh) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 2000; i++) {
    const int96 v{static_cast<unsigned>(rng()), static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng())};
    // Each word is widened to mpz_class before the shift, since shifting a 32-bit unsigned by 32
    // or 64 is undefined.
    const mpz_class expected = (mpz_class(v.w2) << 64) + (mpz_class(v.w1) << 32) + v.w0;
    char out[DECIMAL_192_SIZE];
    to_decimal_int96(v, out);
    ASSERT_EQ(std::string(out), expected.get_str(10)) << v.w2 << " " << v.w1 << " " << v.w0;
  }
  char out[DECIMAL_192_SIZE];
  to_decimal_int96(int96{0, 0, 0}, out);
  EXPECT_STREQ(out, "0");
  to_decimal_int96(int96{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, out);
  EXPECT_STREQ(out, "79228162514264337593543950335"); // 2^96 - 1
}

TEST(DecimalInt72, LimbsOf24Bits) {
  struct limb_case {
    int72 v;
    const char *expected;
  };
  const limb_case cases[] = {
      {{1, 0, 1}, "281474976710657"},                             // 2^48 + 1
      {{0, 1, 0}, "16777216"},                                    // 2^24
      {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, "4722366482869645213695"}, // 2^72 - 1
      {{0xFFFFFF, 0xFFFFFF, 0x7FFFFF}, "2361183241434822606847"}, // 2^71 - 1: w2 < 2^23
      {{0, 0, 0}, "0"},
  };
  for (const auto &c : cases) {
    char out[DECIMAL_192_SIZE];
    to_decimal_int72(c.v, out);
    EXPECT_STREQ(out, c.expected);
  }
  std::mt19937 rng(777);
  for (int i = 0; i < 2000; i++) {
    // The mask keeps each limb below 2^24, so the three limbs fill separate bit ranges of the
    // 72-bit value.
    const int72 v{static_cast<unsigned>(rng() & 0xFFFFFFu),
                  static_cast<unsigned>(rng() & 0xFFFFFFu),
                  static_cast<unsigned>(rng() & 0xFFFFFFu)};
    // Limb weights are 2^48, 2^24 and 1, so {0, 1, 0} stands for 16777216.
    const mpz_class expected = (mpz_class(v.w2) << 48) + (mpz_class(v.w1) << 24) + v.w0;
    char out[DECIMAL_192_SIZE];
    to_decimal_int72(v, out);
    ASSERT_EQ(std::string(out), expected.get_str(10)) << v.w2 << " " << v.w1 << " " << v.w0;
  }
}

} // namespace
