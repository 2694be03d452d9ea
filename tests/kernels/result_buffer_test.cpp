// The result buffer's layout as the host reads it, against GMP: factors in 24-bit limbs (the
// K72 rows, below 2^72) and in 32-bit words come back as the values written, limb by limb as
// GMP splits them, most significant first at words 1 + 3n. (The count and the store cap
// through real launches: launch_test.cpp.)
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/gmp_wide.h"
#include "kernels/result_buffer.h"

namespace {

TEST(ResultBuffer, LimbsAndValuesAgreeWithGmp) {
  struct width_case {
    int limb_bits;
    int value_bits; // the factors this width holds
  };
  const width_case cases[] = {{24, 72}, {32, 96}};
  std::mt19937_64 rng(0x726573);
  for (const width_case &c : cases) {
    SCOPED_TRACE(c.limb_bits);
    for (int i = 0; i < 2000; ++i) {
      const int bits = 1 + static_cast<int>(rng() % c.value_bits);
      mpz_class f = kt::from_u64(rng()) << 64 | kt::from_u64(rng());
      f &= kt::pow2(bits) - 1;
      if (i == 0) f = kt::pow2(c.value_bits) - 1; // every limb all ones
      std::vector<unsigned int> words(RESULT_WORDS, 0u);
      const unsigned int n = static_cast<unsigned int>(i % RESULT_MAX_FACTORS);
      words[0] = n + 1;
      const result_buffer res(words.data(), c.limb_bits);
      const result_limbs l = res.limbs_of(kt::to96(f));
      EXPECT_EQ(l.hi, kt::word_of(f, 2, c.limb_bits)) << f.get_str();
      EXPECT_EQ(l.mid, kt::word_of(f, 1, c.limb_bits)) << f.get_str();
      EXPECT_EQ(l.lo, kt::word_of(f, 0, c.limb_bits)) << f.get_str();
      words[1 + 3 * n] = l.hi;
      words[2 + 3 * n] = l.mid;
      words[3 + 3 * n] = l.lo;
      EXPECT_EQ(kt::to_mpz(res.factor(n)), f);
    }
  }
}

} // namespace
