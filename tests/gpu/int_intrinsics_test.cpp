// The integer intrinsics against independent computations: GMP for the multiply-high
// forms, bit-by-bit definitions for the rest, on edge values and seeded random inputs.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gpu/device.h"

namespace {

// Both inputs() and the funnel shift test start a new generator from this value, so their
// sequences do not depend on which tests ran before.
constexpr uint64_t seed = 20240611;

mpz_class from_u64(uint64_t v) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
  return z;
}
mpz_class from_i64(int64_t v) {
  // Negates in unsigned arithmetic, so INT64_MIN gives the magnitude 2^63 without signed overflow.
  return v < 0 ? mpz_class(-from_u64(0 - static_cast<uint64_t>(v)))
               : from_u64(static_cast<uint64_t>(v));
}
uint64_t low64(const mpz_class &z) { // two's complement low 64 bits
  // The remainder takes the sign of z, so a negative one needs 2^64 added: -1 becomes 2^64 - 1.
  mpz_class m = z % (mpz_class(1) << 64);
  if (m < 0) m += mpz_class(1) << 64;
  // mpz_export writes nothing for zero, so v must already hold 0.
  uint64_t v = 0;
  mpz_export(&v, nullptr, 1, sizeof v, 0, 0, m.get_mpz_t());
  return v;
}
// floor(z / 2^bits)
mpz_class shift_down(const mpz_class &z, unsigned bits) {
  mpz_class q;
  // Floor, not truncation, matches the high half of a two's complement product: -1 * 1 shifted
  // down by 32 must give -1, where truncation would give 0.
  mpz_fdiv_q_2exp(q.get_mpz_t(), z.get_mpz_t(), bits);
  return q;
}

std::vector<uint64_t> inputs() {
  // The fixed values sit on both sides of the sign and width limits at 8, 24, 32 and 64 bits;
  // 0x800000, for one, is the sign bit of a 24-bit operand.
  std::vector<uint64_t> v{0,
                          1,
                          2,
                          3,
                          0x7f,
                          0x80,
                          0xff,
                          0x7fffff,
                          0x800000,
                          0xffffff,
                          0x1000000,
                          0x7fffffff,
                          0x80000000,
                          0xffffffff,
                          0x100000000ull,
                          0x7fffffffffffffffull,
                          0x8000000000000000ull,
                          ~0ull};
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 3000; i++) {
    const uint64_t r = rng();
    // The random shift varies the bit length, so small operands and long runs of leading zeros
    // turn up as well.
    v.push_back(r >> (rng() % 64));
  }
  return v;
}

TEST(IntIntrinsics, MultiplyHighAgainstGmp) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto v = inputs();
  for (size_t i = 0; i < v.size(); i++) {
    // The list has 3018 entries, which shares no factor with 7, so each entry also serves once as
    // b, with a different partner from its neighbour in the list.
    const uint64_t a = v[i], b = v[(i * 7 + 3) % v.size()];
    // Folding the upper half in keeps b32 from being zero for values such as 0x100000000, which
    // gives 1.
    const uint32_t a32 = static_cast<uint32_t>(a), b32 = static_cast<uint32_t>(b ^ (b >> 32));
    const int32_t sa32 = static_cast<int32_t>(a32), sb32 = static_cast<int32_t>(b32);
    ASSERT_EQ(__umulhi(a32, b32), low64(shift_down(from_u64(a32) * from_u64(b32), 32)))
        << a32 << " " << b32;
    // Both sides are compared as unsigned 32-bit patterns, since low64 fills the upper half with
    // ones for a negative product.
    ASSERT_EQ(static_cast<uint32_t>(__mulhi(sa32, sb32)),
              static_cast<uint32_t>(low64(shift_down(from_i64(sa32) * from_i64(sb32), 32))))
        << sa32 << " " << sb32;
    ASSERT_EQ(__umul64hi(a, b), low64(shift_down(from_u64(a) * from_u64(b), 64))) << a << " " << b;
    const int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
    ASSERT_EQ(static_cast<uint64_t>(__mul64hi(sa, sb)),
              low64(shift_down(from_i64(sa) * from_i64(sb), 64)))
        << sa << " " << sb;
    // 24-bit multiplies: the operands' low 24 bits, signed or not, then the low 32 bits.
    const int64_t a24 = (a32 & 0x800000) ? int64_t(a32 & 0xffffff) - 0x1000000 : (a32 & 0xffffff);
    // With bit 23 set the operand is negative, so 2^24 is subtracted: 0xffffff becomes -1 and
    // 0x800000 becomes -8388608.
    const int64_t b24 = (b32 & 0x800000) ? int64_t(b32 & 0xffffff) - 0x1000000 : (b32 & 0xffffff);
    ASSERT_EQ(static_cast<uint32_t>(__mul24(sa32, sb32)),
              static_cast<uint32_t>(low64(from_i64(a24) * from_i64(b24))))
        << sa32 << " " << sb32;
    ASSERT_EQ(__umul24(a32, b32),
              static_cast<uint32_t>(low64(from_u64(a32 & 0xffffff) * from_u64(b32 & 0xffffff))));
  }
}

// Reference definitions, one bit at a time.
int ref_clz(uint64_t x, int bits) {
  // Counts down from the top bit of the given width. Zero never meets a set bit, so the result is
  // the full width, 32 or 64.
  int n = 0;
  for (int i = bits - 1; i >= 0 && !((x >> i) & 1); i--)
    n++;
  return n;
}
int ref_popc(uint64_t x) {
  int n = 0;
  for (; x; x >>= 1)
    n += x & 1;
  return n;
}
int ref_ffs(uint64_t x, int bits) {
  // Positions count from 1, which leaves 0 free to mean that no bit is set: 8 gives 4.
  for (int i = 0; i < bits; i++)
    if ((x >> i) & 1) return i + 1;
  return 0;
}
uint64_t ref_brev(uint64_t x, int bits) {
  uint64_t r = 0;
  // Bit i moves to bits - 1 - i, so the width matters: 1 becomes 0x80000000 at 32 bits but 2^63 at
  // 64.
  for (int i = 0; i < bits; i++)
    if ((x >> i) & 1) r |= uint64_t{1} << (bits - 1 - i);
  return r;
}

TEST(IntIntrinsics, BitCountsAndReversal) {
  for (uint64_t x : inputs()) {
    const uint32_t x32 = static_cast<uint32_t>(x ^ (x >> 29));
    ASSERT_EQ(__clz(static_cast<int>(x32)), ref_clz(x32, 32)) << x32;
    ASSERT_EQ(__clzll(static_cast<long long>(x)), ref_clz(x, 64)) << x;
    ASSERT_EQ(__popc(x32), ref_popc(x32));
    ASSERT_EQ(__popcll(x), ref_popc(x));
    ASSERT_EQ(__ffs(static_cast<int>(x32)), ref_ffs(x32, 32)) << x32;
    ASSERT_EQ(__ffsll(static_cast<long long>(x)), ref_ffs(x, 64)) << x;
    ASSERT_EQ(__brev(x32), ref_brev(x32, 32)) << x32;
    ASSERT_EQ(__brevll(x), ref_brev(x, 64)) << x;
  }
}

TEST(IntIntrinsics, BytePermute) {
  // Each selector digit makes one result byte, the lowest digit the lowest byte. Its low three
  // bits pick the source byte, and its top bit replaces that byte by eight copies of its sign. In
  // 0x3b10 the digit b picks byte 3, 0x33, whose sign is clear, so 00 appears there.
  const uint32_t x = 0x33221100, y = 0xf7665544; // byte i of y:x reads as i (sign set in 7)
  struct row {
    uint32_t selector, want;
  };
  const row rows[] = {
      {0x3210, 0x33221100}, {0x7654, 0xf7665544}, {0x0123, 0x00112233},     {0x5140, 0x55114400},
      {0x0000, 0x00000000}, {0x7777, 0xf7f7f7f7}, {0xffff3210, 0x33221100}, // upper half unused
      {0x8888, 0x00000000}, {0xf0f0, 0xff00ff00}, {0x3b10, 0x33001100},     // sign replicated
  };
  for (const row &r : rows)
    EXPECT_EQ(__byte_perm(x, y, r.selector), r.want) << std::hex << r.selector;
}

TEST(IntIntrinsics, FunnelShifts) {
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 2000; i++) {
    const uint32_t lo = static_cast<uint32_t>(rng()), hi = static_cast<uint32_t>(rng());
    // The first 70 rounds step through shifts 0 to 69, so 31, 32, 33 and 64 are sure to be tried;
    // later shifts use all 32 bits.
    const uint32_t shift = i < 70 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(rng());
    const mpz_class v = (from_u64(hi) << 32) + from_u64(lo);
    // The plain forms take the shift modulo 32 and the c forms stop at 32: a shift of 33 acts as 1
    // in the first and as 32 in the second.
    const unsigned wrapped = shift % 32, clamped = shift < 32 ? shift : 32;
    // With s = 32 this yields lo whole, and low_word yields hi whole, so a clamped shift moves
    // exactly one word.
    const auto high_word = [&](unsigned s) {
      return static_cast<uint32_t>(low64(shift_down(v << s, 32)));
    };
    const auto low_word = [&](unsigned s) {
      return static_cast<uint32_t>(low64(shift_down(v, s)));
    };
    ASSERT_EQ(__funnelshift_l(lo, hi, shift), high_word(wrapped)) << shift;
    ASSERT_EQ(__funnelshift_lc(lo, hi, shift), high_word(clamped)) << shift;
    ASSERT_EQ(__funnelshift_r(lo, hi, shift), low_word(wrapped)) << shift;
    ASSERT_EQ(__funnelshift_rc(lo, hi, shift), low_word(clamped)) << shift;
  }
}

TEST(IntIntrinsics, MinMaxOverloads) {
  // The argument types pick the overload. Compared as unsigned, -1 would be the larger value and
  // both of these would fail.
  EXPECT_EQ(min(-1, 1), -1);
  EXPECT_EQ(max(-1, 1), 1);
  EXPECT_EQ(min(0xffffffffu, 1u), 1u); // unsigned comparison
  EXPECT_EQ(max(-5ll, -6ll), -5ll);
  EXPECT_EQ(max(~0ull, 1ull), ~0ull);
  const unsigned v[2] = {3, 4};
  EXPECT_EQ(__ldg(v + 1), 4u);
}

} // namespace
