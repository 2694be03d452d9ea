// The float intrinsics against exact rational arithmetic (GMP's mpq): every result must be
// the correctly rounded value of the exact one, toward zero for the _rz forms and to
// nearest even for the _rn forms, on seeded random operands that reach subnormals,
// overflow and cancellation, plus a table of special values.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "gpu/device.h"

namespace {

// Each generator in this file is local to its test and starts from this value, so a failing
// operand comes back on the next run, whichever tests run with it.
constexpr uint64_t seed = 977;

// Float to double loses nothing and a double converts to a rational without rounding, so no error
// enters here. The argument must be finite, as a rational has no infinity or NaN.
mpq_class exact(float f) {
  return mpq_class(static_cast<double>(f));
}

mpq_class exact_u64(uint64_t v) {
  mpz_class z;
  // Imports one 8-byte word in host byte order, because the mpz_class constructors stop at
  // unsigned long, which has only 32 bits on some platforms.
  mpz_import(z.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
  return mpq_class(z);
}

// Is r the rounding of x toward zero?
testing::AssertionResult is_rz(float r, const mpq_class &x) {
  if (std::isnan(r) || std::isinf(r)) return testing::AssertionFailure() << "got " << r;
  const mpq_class ax = abs(x), ar = abs(exact(r));
  // The later checks compare magnitudes, so a result of the wrong sign has to be caught here.
  // Zeros pass with either sign; SpecialValues checks those.
  if (x != 0 && r != 0 && (x < 0) != std::signbit(r))
    return testing::AssertionFailure() << "sign of " << r;
  if (ar > ax) return testing::AssertionFailure() << r << " is beyond the exact value";
  // The next float away from zero must lie past the exact value, or r was truncated too far. For r
  // = FLT_MAX that neighbour is infinity, so an exact value of any larger size is accepted, as
  // rounding toward zero never overflows.
  const float next = std::nextafter(std::fabs(r), INFINITY);
  if (!std::isinf(next) && exact(next) <= ax)
    return testing::AssertionFailure() << r << " is not the nearest float toward zero";
  return testing::AssertionSuccess();
}

// Is r the rounding of x to nearest, ties to even?
testing::AssertionResult is_rn(float r, const mpq_class &x) {
  // Halfway between FLT_MAX, which is 2^128 - 2^104, and 2^128. A tie here goes to the even side,
  // 2^128, which is infinity, hence >= in both tests below.
  const mpq_class overflow = mpq_class(mpz_class(1) << 128) - mpq_class(mpz_class(1) << 103);
  if (std::isinf(r)) {
    if ((r < 0) == (x < 0) && abs(x) >= overflow) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "overflowed to " << r;
  }
  if (abs(x) >= overflow) return testing::AssertionFailure() << r << " should have overflowed";
  const mpq_class d = abs(x - exact(r));
  // If neither neighbour is nearer, no other float is, so two comparisons settle it.
  for (float n : {std::nextafter(r, INFINITY), std::nextafter(r, -INFINITY)}) {
    // Beside FLT_MAX one neighbour is infinite and has no distance; the threshold above has
    // already decided that side.
    if (std::isinf(n)) continue;
    const mpq_class dn = abs(x - exact(n));
    if (dn < d) return testing::AssertionFailure() << n << " is nearer than " << r;
    // The lowest bit of the encoding is the lowest bit of the significand, so an odd encoding on a
    // tie is the wrong choice. Between encodings 1 and 2, the value 1.5 * FLT_TRUE_MIN must give
    // 2.
    if (dn == d && (std::bit_cast<uint32_t>(r) & 1))
      return testing::AssertionFailure() << "tie not rounded to even: " << r;
  }
  return testing::AssertionSuccess();
}

// Finite floats of every magnitude, from subnormals to the largest.
struct float_source {
  std::mt19937_64 rng{seed};
  float any() {
    for (;;) {
      // Random bit patterns spread the exponents evenly, where a uniform real distribution would
      // almost never give a subnormal. Patterns for infinity and NaN are drawn again.
      const float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
      if (std::isfinite(f)) return f;
    }
  }
  // Exponents in a narrower band, so that operands interact (cancellation, carries).
  float near(float scale) {
    // The integer runs from 1 to 2^24, all exact in a float, so m lies in (0, 1] and is never
    // zero. With e from -8 to 7 the magnitude stays at or below 128 * scale.
    const float m = std::ldexp(static_cast<float>(rng() & 0xffffff) + 1.0f, -24);
    const int e = static_cast<int>(rng() % 16) - 8;
    const float f = std::ldexp(m, e) * scale;
    return (rng() & 1) ? f : -f;
  }
};

TEST(FloatIntrinsics, ArithmeticRoundsCorrectly) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  float_source src;
  for (int i = 0; i < 40000; i++) {
    const bool wide = i % 2 == 0;
    const float a = wide ? src.any() : src.near(1.0f);
    // Of the narrow rounds, i % 4 == 1 gives operands of similar size, which cancel or carry, and
    // i % 4 == 3 a much smaller b, whose low bits fall below the last place of a.
    const float b = wide ? src.any() : src.near(i % 4 == 1 ? 1.0f : 1e-5f);
    // In narrow rounds c nearly cancels the product, so the low bits of a * b decide the sum. A
    // multiply-add that rounded the product first would fail here.
    const float c = wide ? src.any() : -a * b + src.near(1e-6f);
    const mpq_class A = exact(a), B = exact(b), C = exact(c);
    ASSERT_TRUE(is_rz(__fmul_rz(a, b), A * B)) << a << " * " << b;
    ASSERT_TRUE(is_rn(__fmul_rn(a, b), A * B)) << a << " * " << b;
    ASSERT_TRUE(is_rz(__fadd_rz(a, b), A + B)) << a << " + " << b;
    ASSERT_TRUE(is_rn(__fadd_rn(a, b), A + B)) << a << " + " << b;
    ASSERT_TRUE(is_rn(__fsub_rn(a, b), A - B)) << a << " - " << b;
    ASSERT_TRUE(is_rz(__fmaf_rz(a, b, c), A * B + C)) << a << " * " << b << " + " << c;
    ASSERT_TRUE(is_rn(__fmaf_rn(a, b, c), A * B + C)) << a << " * " << b << " + " << c;
    // A rational cannot be divided by zero, and any() can return a zero; SpecialValues covers zero
    // divisors.
    if (b != 0) {
      ASSERT_TRUE(is_rz(__fdiv_rz(a, b), A / B)) << a << " / " << b;
      ASSERT_TRUE(is_rn(__fdiv_rn(a, b), A / B)) << a << " / " << b;
      ASSERT_TRUE(is_rn(__fdividef(a, b), A / B)) << a << " / " << b;
      ASSERT_TRUE(is_rz(__frcp_rz(b), 1 / B)) << "1 / " << b;
      ASSERT_TRUE(is_rn(__frcp_rn(b), 1 / B)) << "1 / " << b;
    }
  }
}

TEST(FloatIntrinsics, SpecialValues) {
  const float inf = INFINITY, nan = NAN;
  EXPECT_EQ(__fmul_rz(FLT_MAX, 2.0f), FLT_MAX); // overflow toward zero stays finite
  EXPECT_EQ(__fmul_rz(-FLT_MAX, 2.0f), -FLT_MAX);
  EXPECT_EQ(__fadd_rz(FLT_MAX, FLT_MAX), FLT_MAX);
  EXPECT_EQ(__fmaf_rz(FLT_MAX, 2.0f, -1.0f), FLT_MAX);
  EXPECT_EQ(__fdiv_rz(FLT_MAX, 0.5f), FLT_MAX);
  EXPECT_EQ(__fmul_rz(inf, 2.0f), inf);
  EXPECT_EQ(__fadd_rz(inf, -1.0f), inf);
  EXPECT_TRUE(std::isnan(__fadd_rz(inf, -inf)));
  EXPECT_TRUE(std::isnan(__fmul_rz(0.0f, inf)));
  EXPECT_TRUE(std::isnan(__fdiv_rz(0.0f, 0.0f)));
  EXPECT_TRUE(std::isnan(__fmaf_rz(nan, 1.0f, 1.0f)));
  EXPECT_EQ(__fdiv_rz(1.0f, 0.0f), inf);
  EXPECT_EQ(__frcp_rz(-0.0f), -inf);
  EXPECT_EQ(__fdiv_rz(1.0f, 3.0f), std::nextafter(1.0f / 3.0f, 0.0f)); // 1/3 rounds up to nearest
  // Exact zero sums are +0 when rounding toward zero, as to nearest.
  EXPECT_FALSE(std::signbit(__fadd_rz(1.0f, -1.0f)));
  // Two negative zeros are the exception: their sum keeps the sign.
  EXPECT_TRUE(std::signbit(__fadd_rz(-0.0f, -0.0f)));
  EXPECT_FALSE(std::signbit(__fmaf_rz(2.0f, 3.0f, -6.0f)));
  EXPECT_EQ(__fmul_rz(FLT_TRUE_MIN, 0.5f), 0.0f);
  EXPECT_EQ(__fmul_rz(FLT_TRUE_MIN, 1.5f), FLT_TRUE_MIN);
  EXPECT_EQ(__fmul_rn(FLT_TRUE_MIN, 1.5f), 2 * FLT_TRUE_MIN); // tie to even
}

TEST(FloatIntrinsics, IntegerToFloat) {
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 30000; i++) {
    // The random shift gives values of every bit length, not just ones near 2^64.
    uint64_t v = rng() >> (rng() % 64);
    // For i = 24 this is 16777216 + 4095 = 16781311, which needs 25 bits. It lies halfway between
    // two floats, so _rn must give 16781312 and _rz 16781310.
    if (i < 64) v = (uint64_t{1} << i) + (uint64_t{1} << (i / 2)) - 1; // near every power of two
    if (i == 64) v = ~0ull;
    const uint32_t u = static_cast<uint32_t>(v ^ (v >> 32));
    const int32_t s = static_cast<int32_t>(u);
    // Negating in 64-bit unsigned arithmetic gives the magnitude without overflow, even for
    // INT32_MIN, where it is 2^31.
    const mpq_class U = exact_u64(u),
                    S = s < 0 ? mpq_class(-exact_u64(0 - static_cast<uint64_t>(s))) : exact_u64(s);
    ASSERT_TRUE(is_rn(__uint2float_rn(u), U)) << u;
    ASSERT_TRUE(is_rz(__uint2float_rz(u), U)) << u;
    ASSERT_TRUE(is_rn(__int2float_rn(s), S)) << s;
    ASSERT_TRUE(is_rz(__int2float_rz(s), S)) << s;
    ASSERT_TRUE(is_rn(__ull2float_rn(v), exact_u64(v))) << v;
    ASSERT_TRUE(is_rz(__ull2float_rz(v), exact_u64(v))) << v;
  }
  EXPECT_EQ(__int2float_rz(INT32_MIN), -2147483648.0f);
  EXPECT_EQ(__ull2float_rn(~0ull), 18446744073709551616.0f);
}

// The integer nearest to x (ties to even) or truncated, saturated to [lo, hi] as an mpz.
mpz_class to_integer(float x, bool nearest, const mpz_class &lo, const mpz_class &hi) {
  const mpq_class q = exact(x);
  mpz_class t;
  // Division truncates toward zero, so t is already the answer for the _rz forms.
  mpz_tdiv_q(t.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  if (nearest) {
    const mpq_class frac = abs(q - mpq_class(t));
    // Moves one away from zero when the dropped part is over half, or is half and t is odd: 2.5
    // stays at 2, 3.5 becomes 4 and -2.5 stays at -2.
    if (frac > mpq_class(1, 2) || (frac == mpq_class(1, 2) && mpz_odd_p(t.get_mpz_t())))
      t += q < 0 ? -1 : 1;
  }
  // Clamping comes after rounding, so a negative value ends at 0 for the unsigned forms.
  return t < lo ? lo : t > hi ? hi : t;
}

TEST(FloatIntrinsics, FloatToIntegerSaturates) {
  float_source src;
  const mpz_class u32_max("4294967295"), i32_min("-2147483648"), i32_max("2147483647"),
      u64_max("18446744073709551615"), zero(0);
  for (int i = 0; i < 30000; i++) {
    // Scales from 2^0 to 2^71 carry the values through and beyond the 32-bit and 64-bit limits, so
    // both ordinary conversion and saturation are reached.
    float f = i % 3 == 0 ? src.any() : src.near(std::ldexp(1.0f, i % 72));
    // Rounds to a multiple of one half and then adds a half: 1.2 gives 2 / 2 + 0.5 = 1.5, a tie.
    if (i % 5 == 0 && std::fabs(f) < 1e9f) f = std::round(f * 2) / 2 + 0.5f; // halves: ties
    ASSERT_EQ(mpz_class(__float2uint_rz(f)), to_integer(f, false, zero, u32_max)) << f;
    ASSERT_EQ(mpz_class(__float2uint_rn(f)), to_integer(f, true, zero, u32_max)) << f;
    ASSERT_EQ(mpz_class(__float2int_rz(f)), to_integer(f, false, i32_min, i32_max)) << f;
    ASSERT_EQ(mpz_class(__float2int_rn(f)), to_integer(f, true, i32_min, i32_max)) << f;
    ASSERT_EQ(exact_u64(__float2ull_rz(f)), mpq_class(to_integer(f, false, zero, u64_max))) << f;
  }
  // NaN has no nearest integer and is kept out of to_integer; the expected result is 0.
  EXPECT_EQ(__float2uint_rz(NAN), 0u);
  EXPECT_EQ(__float2int_rn(NAN), 0);
  EXPECT_EQ(__float2ull_rz(NAN), 0u);
  EXPECT_EQ(__float2uint_rn(INFINITY), 0xffffffffu);
  EXPECT_EQ(__float2int_rz(-INFINITY), INT32_MIN);
  EXPECT_EQ(__float2uint_rn(2.5f), 2u);
  EXPECT_EQ(__float2uint_rn(3.5f), 4u);
  EXPECT_EQ(__float2int_rn(-2.5f), -2);
}

TEST(FloatIntrinsics, BitCasts) {
  EXPECT_EQ(__float_as_uint(1.0f), 0x3f800000u);
  EXPECT_EQ(__float_as_int(-2.0f), static_cast<int>(0xc0000000u));
  EXPECT_EQ(__uint_as_float(0x7f7fffffu), FLT_MAX);
  EXPECT_EQ(__int_as_float(1), FLT_TRUE_MIN);
}

} // namespace
