// The wide primitives against GMP: the 32-bit word schedules the device runs (compiled here
// with the portable carry steps), on random operands of every size and on the all-ones and
// power-of-two edges where carries run the whole length.
// Also the exact reciprocal and the Barrett constant, and the 24-bit limb product.
#include <gtest/gtest.h>

#include <random>

#include "gmp_wide.h"
#include "arith/pow_mul24.h"
#include "arith/wide_ops.h"

namespace {

using kt::to_mpz;

constexpr unsigned long long kSeed = 20240611;

// A random value of 0..96 bits, with a share of all-ones and sparse words.
int96 random96(std::mt19937_64 &rng) {
  const int bits = static_cast<int>(rng() % 97);
  mpz_class v;
  switch (rng() % 4) {
  case 0:
    v = kt::pow2(bits) - 1;
    break; // all ones
  case 1:
    v = kt::pow2(bits > 0 ? bits - 1 : 0);
    break;
  default: {
    v = kt::from_u64(rng());
    v <<= 64;
    v += kt::from_u64(rng());
    v &= kt::pow2(bits) - 1;
  }
  }
  return kt::to96(v);
}

TEST(WidePrimitives, ProductsMatchGmp) {
  std::mt19937_64 rng(kSeed);
  const mpz_class m96 = kt::pow2(96), m128 = kt::pow2(128);
  for (int i = 0; i < 200000; ++i) {
    const int96 a = random96(rng), b = random96(rng);
    const mpz_class A = to_mpz(a), B = to_mpz(b), P = A * B;
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " a=" + kt::hex(A) + " b=" + kt::hex(B));
    ASSERT_EQ(to_mpz(multiword::mul96_full(a, b)), P);
    const mpz_class B64 = to_mpz(int96{b.w0, b.w1, 0u});
    ASSERT_EQ(to_mpz(multiword::mul96x64(a, b.w0, b.w1)), A * B64);
    const mpz_class B32 = static_cast<unsigned long>(b.w0), C32 = static_cast<unsigned long>(b.w2);
    ASSERT_EQ(to_mpz(multiword::mul96_u32(a, b.w0)), mpz_class(A * B32 % m96));
    ASSERT_EQ(to_mpz(multiword::mad96_u32(a, b.w0, b.w2)), mpz_class((A + B32 * C32) % m96));
    ASSERT_EQ(to_mpz(multiword::sqr96(a)), A * A);
    ASSERT_EQ(to_mpz(multiword::mul96_hi(a, b)), P >> 96);
    ASSERT_EQ(to_mpz(multiword::mul96_lo(a, b)), P % m96);
    ASSERT_EQ(to_mpz(multiword::mul96_lo128(a, b)), P % m128);
    // The Barrett step's pieces: the remainder as x + q * (2^96 - f), the conditional
    // subtraction (equal operands included: random96 often gives both all ones), and the
    // five-word square of a value below 2^80.
    const int96 c = random96(rng);
    const mpz_class C = to_mpz(c), S = (P + C) % m96;
    ASSERT_EQ(to_mpz(multiword::mad96_lo(a, b, c)), S);
    const mpz_class N = (m96 - A) % m96;
    ASSERT_EQ(to_mpz(multiword::neg96(a)), N);
    const mpz_class D = A >= B ? mpz_class(A - B) : A;
    ASSERT_EQ(to_mpz(multiword::csub96(a, b)), D);
    const int96 s80{a.w0, a.w1, a.w2 & 0xffffu};
    const mpz_class S80 = to_mpz(s80) * to_mpz(s80);
    ASSERT_EQ(to_mpz(multiword::sqr96_lo160(s80)), S80);
    const int96 s95{a.w0, a.w1, a.w2 & 0x7fffffffu};
    const mpz_class S95 = to_mpz(s95) * to_mpz(s95);
    ASSERT_EQ(to_mpz(multiword::sqr95(s95)), S95);
  }
}

// The subtraction chains' portable twins, with borrows through every word (zero minus
// all-ones) and none at all.
TEST(WidePrimitives, SubtractionChainsMatchGmp) {
  std::mt19937_64 rng(kSeed + 5);
  const mpz_class m128 = kt::pow2(128), m192 = kt::pow2(192);
  auto word = [&rng]() -> unsigned int {
    switch (rng() % 4) {
    case 0:
      return 0u;
    case 1:
      return 0xffffffffu;
    default:
      return static_cast<unsigned int>(rng());
    }
  };
  for (int i = 0; i < 100000; ++i) {
    const int192 a{word(), word(), word(), word(), word(), word()};
    const int192 b{word(), word(), word(), word(), word(), word()};
    const mpz_class A = to_mpz(a), B = to_mpz(b);
    ASSERT_EQ(to_mpz(multiword::sub192(a, b)), mpz_class((A - B + m192) % m192));
    const multiword::int128w r = multiword::sub128(multiword::int128w{a.w0, a.w1, a.w2, a.w3},
                                                   multiword::int128w{b.w0, b.w1, b.w2, b.w3});
    const unsigned int rw[4] = {r.w0, r.w1, r.w2, r.w3};
    ASSERT_EQ(kt::words_to_mpz(rw, 4, 32), mpz_class((A % m128 - B % m128 + m128) % m128));
    const multiword::int128w s = multiword::add128(multiword::int128w{a.w0, a.w1, a.w2, a.w3},
                                                   multiword::int128w{b.w0, b.w1, b.w2, b.w3});
    const unsigned int sw[4] = {s.w0, s.w1, s.w2, s.w3};
    ASSERT_EQ(kt::words_to_mpz(sw, 4, 32), mpz_class((A % m128 + B % m128) % m128));
  }
}

TEST(WidePrimitives, ShiftMatchesGmpForEveryShift) {
  std::mt19937_64 rng(kSeed + 1);
  const mpz_class m96 = kt::pow2(96);
  for (int i = 0; i < 2000; ++i) {
    const int192 x{static_cast<unsigned int>(rng()), static_cast<unsigned int>(rng()),
                   static_cast<unsigned int>(rng()), static_cast<unsigned int>(rng()),
                   static_cast<unsigned int>(rng()), static_cast<unsigned int>(rng())};
    for (int s = 0; s < 96; ++s) {
      const mpz_class want = (to_mpz(x) >> s) % m96;
      ASSERT_EQ(to_mpz(multiword::shr192_96(x, s)), want) << "s=" << s;
    }
  }
}

TEST(WidePrimitives, Mul24HighHalfAndLimbProduct) {
  std::mt19937_64 rng(kSeed + 2);
  for (int i = 0; i < 100000; ++i) {
    const unsigned int a = static_cast<unsigned int>(rng()), b = static_cast<unsigned int>(rng());
    const unsigned long long p = static_cast<unsigned long long>(a & 0xffffff) * (b & 0xffffff);
    ASSERT_EQ(multiword::mul24_hi(a, b), static_cast<unsigned int>(p >> 16));
    const mpz_class x = to_mpz(random96(rng)) % kt::pow2(72);
    const mpz_class y =
        i % 8 == 0 ? mpz_class(kt::pow2(72) - 1) : mpz_class(to_mpz(random96(rng)) % kt::pow2(72));
    ASSERT_EQ(to_mpz(modexp::mul72(kt::to72(x), kt::to72(y))), x * y)
        << kt::hex(x) << " " << kt::hex(y);
  }
}

// floor(2^191 / F) is exact over the whole normalised range, including F just above 2^95
// (the quotient is then near 2^96) and F whose top 64 bits are exactly 2^63.
TEST(Reciprocal, ExactOverTheNormalisedRange) {
  std::mt19937_64 rng(kSeed + 3);
  std::vector<mpz_class> cases = {kt::pow2(95) + 1,
                                  kt::pow2(96) - 1,
                                  kt::pow2(95) + kt::pow2(31) + 1,
                                  kt::pow2(95) + kt::pow2(32) - 1,
                                  kt::pow2(95) + kt::pow2(64) - 1,
                                  kt::pow2(96) - kt::pow2(32) + 1,
                                  (kt::pow2(97) / 3) | 1};
  for (int i = 0; i < 300000; ++i) {
    mpz_class F = kt::from_u64(rng());
    F <<= 32;
    F += static_cast<unsigned long>(rng() & 0xffffffffu);
    F |= kt::pow2(95);
    F |= 1;
    cases.push_back(F);
  }
  const mpz_class n = kt::pow2(191);
  for (const mpz_class &F : cases) {
    ASSERT_EQ(to_mpz(wide::recip191(kt::to96(F))), n / F) << "F=" << kt::hex(F);
  }
}

TEST(Reciprocal, BarrettConstantForFixedAndVariableShifts) {
  std::mt19937_64 rng(kSeed + 4);
  for (int i = 0; i < 100000; ++i) {
    const int b = 18 + static_cast<int>(rng() % 78); // bit length of f, 18..95
    mpz_class f = to_mpz(random96(rng)) % kt::pow2(b - 1);
    f += kt::pow2(b - 1);
    f |= 1;
    const int a = (i % 2 == 0 || b < 64) ? b - 1 : 63 + static_cast<int>(rng() % (b - 63));
    ASSERT_EQ(to_mpz(wide::barrett_inverse(kt::to96(f), a)), kt::pow2(a + 96) / f)
        << "f=" << kt::hex(f) << " a=" << a;
    if (b >= 64 && b <= a + 33) {
      ASSERT_EQ(to_mpz(wide::barrett_inverse_high(kt::to96(f), a)), kt::pow2(a + 96) / f)
          << "f=" << kt::hex(f) << " a=" << a;
    }
  }
  // The Barrett kernels' form at the ends of its normalisation: f just above 2^63 (no top
  // word: a whole-word shift), f with 96 bits (no shift, 32 back), and f of the one-bit
  // kernels at and just above their bit_min.
  const struct {
    mpz_class f;
    int a;
  } edges[] = {{kt::pow2(63) + 1, 63}, {kt::pow2(64) - 1, 63}, {kt::pow2(64) + 1, 63},
               {kt::pow2(96) - 1, 63}, {kt::pow2(80) - 1, 63}, {kt::pow2(64) + 1, 64},
               {kt::pow2(91) - 3, 90}, {kt::pow2(92) + 5, 90}, {kt::pow2(93) - 1, 90}};
  for (const auto &e : edges) {
    ASSERT_EQ(to_mpz(wide::barrett_inverse_high(kt::to96(e.f), e.a)), kt::pow2(e.a + 96) / e.f)
        << "f=" << kt::hex(e.f) << " a=" << e.a;
  }
}

} // namespace
