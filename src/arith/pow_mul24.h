// Per-candidate arithmetic of kavrin_71: 2^exponent mod f on 24-bit limbs (int72/int144)
// with 24-bit multiplies. A limb product is 48 bits: __umul24 gives bits 0..31 and
// mul24_hi bits 16..47, so each product splits into two 24-bit column terms; a column
// collects at most six such terms, far below 2^32, and is normalised once at the end.
//
// Reduction: Barrett with a = bitlen(f) - 1 and u = floor(2^(a + 72) / f) < 2^72. For
// r < f the square x = r^2 has x1 = floor(x / 2^a) < 2^73; its bit 72 is split off and
// added as a whole multiple of u, so q = floor(x1 * u / 2^72) exactly and q is at most three
// below floor(x / f). The remainder (< 4f) is formed on four limbs and brought below f by
// three conditional subtractions. Valid for 3 <= f < 2^72, which covers the kernel's
// 71-bit limit and the candidates just past k_max of a class's last launch.
#pragma once

#include "arith/wide_ops.h"

namespace modexp {

#define LIMB24_MASK 0xffffffu

// 72-bit limbs <-> 96-bit words.
KAVRIN_HD int96 to96(int72 a) {
  return int96{a.w0 | (a.w1 << 24), (a.w1 >> 8) | (a.w2 << 16), a.w2 >> 16};
}
KAVRIN_HD int72 to72(int96 a) {
  return int72{a.w0 & LIMB24_MASK, ((a.w0 >> 24) | (a.w1 << 8)) & LIMB24_MASK,
               ((a.w1 >> 16) | (a.w2 << 16)) & LIMB24_MASK};
}

// Full product of two 72-bit numbers with limbs below 2^24, normalised to 24-bit limbs.
KAVRIN_HD int144 mul72(int72 a, int72 b) {
  unsigned int c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
#define MUL72_TERM(x, y, lo, hi)                                                                   \
  do {                                                                                             \
    lo += __umul24(x, y) & LIMB24_MASK;                                                            \
    hi += multiword::mul24_hi(x, y) >> 8;                                                          \
  } while (0)
  MUL72_TERM(a.w0, b.w0, c0, c1);
  MUL72_TERM(a.w0, b.w1, c1, c2);
  MUL72_TERM(a.w1, b.w0, c1, c2);
  MUL72_TERM(a.w0, b.w2, c2, c3);
  MUL72_TERM(a.w1, b.w1, c2, c3);
  MUL72_TERM(a.w2, b.w0, c2, c3);
  MUL72_TERM(a.w1, b.w2, c3, c4);
  MUL72_TERM(a.w2, b.w1, c3, c4);
  MUL72_TERM(a.w2, b.w2, c4, c5);
#undef MUL72_TERM
  c1 += c0 >> 24;
  c2 += c1 >> 24;
  c3 += c2 >> 24;
  c4 += c3 >> 24;
  c5 += c4 >> 24;
  return int144{c0 & LIMB24_MASK, c1 & LIMB24_MASK, c2 & LIMB24_MASK,
                c3 & LIMB24_MASK, c4 & LIMB24_MASK, c5};
}

// a >= b on four limbs (a3 is the fourth limb of a; b has three).
KAVRIN_HD bool ge72(unsigned int a0, unsigned int a1, unsigned int a2, unsigned int a3, int72 b) {
  if (a3 != 0u) return true;
  if (a2 != b.w2) return a2 > b.w2;
  if (a1 != b.w1) return a1 > b.w1;
  return a0 >= b.w0;
}

// (a0..a3) - b on limbs; the borrow of each limb is the top bit of the 32-bit difference.
KAVRIN_HD void sub72(unsigned int &a0, unsigned int &a1, unsigned int &a2, unsigned int &a3,
                     int72 b) {
  unsigned int d = a0 - b.w0;
  a0 = d & LIMB24_MASK;
  d = a1 - b.w1 - (d >> 31);
  a1 = d & LIMB24_MASK;
  d = a2 - b.w2 - (d >> 31);
  a2 = d & LIMB24_MASK;
  a3 = a3 - (d >> 31);
}

// x mod f for x < 2^(a + 73), bitlen(f) = a + 1, u = floor(2^(a + 72) / f).
KAVRIN_HD int72 reduce72(int144 x, int72 f, int72 u, int a) {
  // The limbs of x from limb a / 24 on, selected by comparison (no array index).
  const int l = a / 24;
  const unsigned int s = static_cast<unsigned int>(a - 24 * l);
  // Four limbs suffice: x < 2^(a + 73) leaves everything above bit 72 of x1 zero.
  unsigned int y0, y1, y2, y3;
  if (l == 0) {
    y0 = x.w0, y1 = x.w1, y2 = x.w2, y3 = x.w3;
  } else if (l == 1) {
    y0 = x.w1, y1 = x.w2, y2 = x.w3, y3 = x.w4;
  } else {
    y0 = x.w2, y1 = x.w3, y2 = x.w4, y3 = x.w5;
  }
  const int72 x1{((y0 >> s) | (y1 << (24 - s))) & LIMB24_MASK,
                 ((y1 >> s) | (y2 << (24 - s))) & LIMB24_MASK,
                 ((y2 >> s) | (y3 << (24 - s))) & LIMB24_MASK};
  const unsigned int top = (y3 >> s) & 1u; // bit 72 of x1
  const int144 p = mul72(x1, u);
  // q = p >> 72, plus u when bit 72 of x1 is set.
  unsigned int q0 = p.w3 + (top ? u.w0 : 0u);
  unsigned int q1 = p.w4 + (top ? u.w1 : 0u) + (q0 >> 24);
  unsigned int q2 = p.w5 + (top ? u.w2 : 0u) + (q1 >> 24);
  const int72 q{q0 & LIMB24_MASK, q1 & LIMB24_MASK, q2 & LIMB24_MASK};
  const int144 qf = mul72(q, f);
  // rem = x - q*f on four limbs (mod 2^96); rem < 4f.
  unsigned int d = x.w0 - qf.w0;
  unsigned int r0 = d & LIMB24_MASK;
  d = x.w1 - qf.w1 - (d >> 31);
  unsigned int r1 = d & LIMB24_MASK;
  d = x.w2 - qf.w2 - (d >> 31);
  unsigned int r2 = d & LIMB24_MASK;
  d = x.w3 - qf.w3 - (d >> 31);
  unsigned int r3 = d & LIMB24_MASK;
  for (int i = 0; i < 3; ++i) {
    if (ge72(r0, r1, r2, r3, f)) sub72(r0, r1, r2, r3, f);
  }
  return int72{r0, r1, r2};
}

namespace gpu_form {

// 2^exponent mod f, fully reduced, for 3 <= f < 2^72 (odd). start_power = 2^e0 with
// e0 = exponent >> exp_bits_left, e0 < 144.
KAVRIN_HD int72 pow_mod_71(unsigned int exponent, int72 f, int exp_bits_left, int144 start_power) {
  const int96 f96 = to96(f);
  const int a = wide::bitlen96(f96) - 1;
  const int72 u = to72(wide::shr96(wide::barrett_inverse(f96, a), 24));
  int72 r = reduce72(start_power, f, u, a);
  for (int i = exp_bits_left - 1; i >= 0; --i) {
    KAVRIN_COST_MARK("step-begin");
    r = reduce72(mul72(r, r), f, u, a);
    if ((exponent >> i) & 1u) {
      unsigned int r0 = r.w0 << 1;
      unsigned int r1 = (r.w1 << 1) + (r0 >> 24);
      unsigned int r2 = (r.w2 << 1) + (r1 >> 24);
      unsigned int r3 = r2 >> 24;
      r0 &= LIMB24_MASK, r1 &= LIMB24_MASK, r2 &= LIMB24_MASK;
      if (ge72(r0, r1, r2, r3, f)) sub72(r0, r1, r2, r3, f);
      r = int72{r0, r1, r2};
    }
    KAVRIN_COST_MARK("step-end");
  }
  return r;
}

} // namespace gpu_form

#undef LIMB24_MASK

} // namespace modexp
