// Host-side packing of the kernel arguments and the start-power split.
#include <gtest/gtest.h>

#include "arith/gmp_wide.h"
#include "kernel_args/host_args.h"
#include "kernels/kernel_ids.h"

namespace {

TEST(HostArgs, KStartPacking) {
  // Each hex digit of k is different, so a swapped limb or a shift that is off by a digit changes
  // the result. In 24-bit limbs the 64 bits split as 24 + 24 + 16, which leaves 0xfedc on top.
  const unsigned long long k = 0xfedcba9876543210ull;
  const int96 k96 = pack_k_start_96(k);
  EXPECT_EQ(k96.w0, 0x76543210u);
  EXPECT_EQ(k96.w1, 0xfedcba98u);
  EXPECT_EQ(k96.w2, 0u);
  const int72 k72 = pack_k_start_72(k);
  EXPECT_EQ(k72.w0, 0x543210u);
  EXPECT_EQ(k72.w1, 0xba9876u);
  EXPECT_EQ(k72.w2, 0xfedcu);
  EXPECT_EQ(kt::to_mpz(k72), kt::from_u64(k));
}

TEST(HostArgs, StartPowerIsOneBitInEveryWord) {
  for (int e = 0; e < 192; ++e)
    EXPECT_EQ(kt::to_mpz(pack_start_power_192(e)), kt::pow2(e)) << e;
  for (int e = 0; e < 144; ++e) {
    const int144 p = pack_start_power_144(e);
    EXPECT_EQ(kt::to_mpz(p), kt::pow2(e)) << e;
    // The OR stays below 2^24 only if each of the six limbs does, so a bit left in the unused top
    // byte of a word fails here.
    EXPECT_LT(p.w0 | p.w1 | p.w2 | p.w3 | p.w4 | p.w5, 1u << 24) << e;
  }
}

struct split_case {
  unsigned int exponent;
  int bit_min;
  // e0 holds the leading bits of the exponent, exp_bits_left counts the bits below them: 51413951
  // >> 19 = 98.
  int e0, exp_bits_left;
};

TEST(HostArgs, MakeStartPower) {
  const split_case cases[] = {
      {51413951u, 67, 98, 19},                              // prefixes 1, 3, 6, 12, 24, 49, 98
      {100003u, 0, 24, 12},                                 // bit_min below 20: e0 still reaches 20
      {100003u, 19, 24, 12},    {4294967291u, 94, 127, 25}, // 32-bit exponent, highest bit level
      {66362159u, 66, 126, 19},
  };
  for (const split_case &c : cases) {
    const start_power_t sp = make_start_power(c.exponent, c.bit_min);
    EXPECT_EQ(sp.e0, c.e0) << c.exponent << " " << c.bit_min;
    EXPECT_EQ(sp.exp_bits_left, c.exp_bits_left) << c.exponent << " " << c.bit_min;
  }
  // The invariants for every bit level: e0 is the exponent's prefix and the smallest one
  // reaching max(20, bit_min).
  for (unsigned int p : {100043u, 3321928703u, 51413951u, 4294967291u}) {
    for (int b = 0; b <= 95; ++b) {
      const start_power_t sp = make_start_power(p, b);
      const int lim = b > 20 ? b : 20;
      EXPECT_EQ(static_cast<unsigned int>(sp.e0), p >> sp.exp_bits_left);
      EXPECT_GE(sp.e0, lim);
      // Halving e0 drops its last bit, so one bit fewer would miss the limit. This also bounds e0
      // by 2 * lim - 1, at most 189 for b = 95, inside the range of the 192-bit start power.
      EXPECT_LT(sp.e0 >> 1, lim);
    }
  }
}

TEST(KernelIds, DisplayNames) {
  EXPECT_STREQ(kernel_display_name(KERNEL_AUTO), "UNKNOWN kernel");
  EXPECT_STREQ(kernel_display_name(KERNEL_71BIT_MUL24), "71bit_mul24");
  EXPECT_STREQ(kernel_display_name(KERNEL_BARRETT76_MUL32_GS), "barrett76_mul32_gs");
  EXPECT_STREQ(kernel_display_name(KERNEL_BARRETT92_MUL32_GS), "barrett92_mul32_gs");
  // Ids without a kernel, negative ones included, give the same printable text as KERNEL_AUTO, not
  // a null pointer.
  EXPECT_STREQ(kernel_display_name(18), "UNKNOWN kernel");
  EXPECT_STREQ(kernel_display_name(-1), "UNKNOWN kernel");
}

} // namespace
