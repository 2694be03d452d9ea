// Per-candidate arithmetic of the 32-bit kernels: r = 2^exponent mod f by left-to-right
// binary exponentiation from the precomputed power 2^e0, each square reduced with a
// reciprocal (Barrett) step on 32-bit words.
//
// One reduction step, for x < 2^(a + 96) and odd f > 2^a:
//   x = x1 * 2^a + x0,  u = floor(2^(a + 96) / f) = 2^(a + 96) / f - eps,  0 <= eps < 1,
//   q = floor(x1 * u / 2^96),  rem = x - q*f  (taken mod 2^96, or mod 2^128 for 95bit).
// Then x/f - x1*u/2^96 = d with d = x0/f + x1*eps/2^96 < 2^a/f + x/2^(a + 96) < 2, so
// rem < (1 + d) f < 3f: q is at most two below floor(x/f). The kernels differ in where a
// comes from and in how far they correct rem:
//
//   kernel     a                 correction      valid for (candidates)
//   75bit      bitlen(f) - 1     none (r < 6f)   3 <= f < 2^88
//   95bit      bitlen(f) - 1     full, 128-bit   3 <= f < 2^95.5
//   barrett76  63                none            2^63 < f < 2^77.4
//   barrett77  63                one             2^63 < f < 2^78.4
//   barrett79  63                full (r < f)    2^63.5 < f < 2^79.45
//   barrett87  bit_min - 1       none (r < 6f)   2^(bit_min-1) < f < 2^((bit_min+89.8)/2)
//   barrett88  bit_min - 1       none (r < 6f)   as barrett87
//   barrett92  bit_min - 1       full (r < f)    2^(bit_min-0.5) < f < 2^((bit_min+94)/2)
// The upper limits come from x < 2^(a + 96) for the largest r that is squared (r < 6f in
// general). With a = 63 the tighter bound counts: from f > 2^76 on, x0/f < 2^-13, so
// d < 2^-13 + x/2^159, and with c = 4 f^2 / 2^159:
//   none: r < 2(1 + d) f after doubling, so d <= 2^-13 + c (1 + d)^2, bounded below 1 while
//         c < 1/4: f < 2^77.5;
//   one:  the subtraction leaves r < d f < f, so r < 2f after doubling, d < 2^-13 + c < 1
//         while f < 2^78.5 (beyond that the squares outgrow 2^159 and x1 wraps);
//   full: r < f before every step, so x = r^2 < f^2 and d < 2^a/f + f^2/2^(a + 96). While
//         d < 1 one subtraction after the reduction and one after the doubling keep r < f.
//         d is convex in f, so the ends of the range bound it: with a = 63, 2^-0.5 + 2^-31 at
//         f = 2^63.5 and 2^-16.4 + 2^-0.1 at 2^79.45; with a = bit_min - 1, at most
//         2^-0.5 + 2^(bit_min-96) at 2^(bit_min-0.5) and 2^((bit_min-96)/2) + 1/2 at the top.
//         The start power, a general x below 2^(a + 96), gets both subtractions.
// Every limit lies above its kernel's factor limit, so the candidates past k_max of a
// class's last launch stay exact. The fixed a = 63 relies on the selection rule
// bit_min >= 64; barrett87 to 92 take a = bit_min - 1 from the launch's bit_min_minus_63
// (bit_min >= 65). The start power 2^e0 needs e0 < a + 96, which
// e0 <= 2 * max(20, bit_min) - 1 guarantees.
#pragma once

#include "arith/wide_ops.h"

namespace modexp {

enum correction_t {
  CORRECT_NONE = 0, // r < 3f after a step, < 6f after doubling
  CORRECT_ONE = 1,  // one conditional subtraction: r < 2f (< f while d < 1), doubled < 4f
  CORRECT_FULL = 2, // r < f throughout
  CORRECT_WIDE = 3, // r < f throughout, remainders taken mod 2^128 (f up to 2^95.5)
};

// Where the reduction shift a lies, which decides how x1 = x >> a is formed.
enum shift_t {
  SHIFT_63 = 0,   // a = 63, x < 2^159 (r < 2^79.5): five words, x1 by one-bit funnel shifts
  SHIFT_HIGH = 1, // 64 <= a < 96: words 2..5 of x shifted by a - 64
  SHIFT_ANY = 2,  // 0 <= a < 96
};

template <int S> KAVRIN_HD int96 shr_a(int192 x, int a) {
  if (S == SHIFT_63)
    return int96{__funnelshift_l(x.w1, x.w2, 1), __funnelshift_l(x.w2, x.w3, 1),
                 __funnelshift_l(x.w3, x.w4, 1)};
  if (S == SHIFT_HIGH) {
    const unsigned int s = static_cast<unsigned int>(a - 64);
    return int96{__funnelshift_r(x.w2, x.w3, s), __funnelshift_r(x.w3, x.w4, s),
                 __funnelshift_r(x.w4, x.w5, s)};
  }
  return multiword::shr192_96(x, a);
}

// One reduction step of any x < 2^(a + 96), as described above. Returns rem, corrected per C:
// none leaves rem < 3f, one subtraction rem < 2f, two (CORRECT_FULL and CORRECT_WIDE) rem < f.
template <int C, int S = SHIFT_ANY> KAVRIN_HD int96 reduce(int192 x, int96 f, int96 u, int a) {
  const int96 q = multiword::mul96_hi(shr_a<S>(x, a), u);
  if (C == CORRECT_WIDE) {
    // rem < 3f can need 98 bits: subtract in 128 bits, then correct twice.
    const int192 qf = multiword::mul96_lo128(q, f);
    multiword::int128w r = multiword::sub128(multiword::int128w{x.w0, x.w1, x.w2, x.w3},
                                             multiword::int128w{qf.w0, qf.w1, qf.w2, qf.w3});
    const multiword::int128w f128{f.w0, f.w1, f.w2, 0u};
    for (int i = 0; i < 2; ++i) {
      if (r.w3 != 0u || wide::ge96(int96{r.w0, r.w1, r.w2}, f)) r = multiword::sub128(r, f128);
    }
    return int96{r.w0, r.w1, r.w2};
  }
  int96 rem = multiword::mad96_lo(q, multiword::neg96(f), wide::low96(x));
  if (C >= CORRECT_ONE) rem = multiword::csub96(rem, f);
  if (C >= CORRECT_FULL) rem = multiword::csub96(rem, f);
  return rem;
}

// One step of the exponentiation: r^2 reduced, then doubled when bit is 1. nf = 2^96 - f.
// The squares of the loop are smaller than a general x, which saves corrections: with r < f
// before the step, x = r^2 < f^2 and d < 2^a/f + f^2/2^(a + 96), below 1 over the ranges of
// the table, so one subtraction brings rem below f (CORRECT_ONE, CORRECT_FULL) and, for
// CORRECT_FULL, one more takes the doubled value back below f.
template <int C, int S>
KAVRIN_HD int96 square_step(int96 r, int96 f, int96 nf, int96 u, int a, unsigned int bit) {
  const int192 x = S == SHIFT_63 ? multiword::sqr96_lo160(r) : multiword::sqr95(r);
  const int96 q = multiword::mul96_hi(shr_a<S>(x, a), u);
  int96 rem = multiword::mad96_lo(q, nf, wide::low96(x));
  if (C >= CORRECT_ONE) rem = multiword::csub96(rem, f);
  // Branch-free doubling: rem < 2^95, so shifting by the bit loses nothing.
  rem = int96{rem.w0 << bit, __funnelshift_l(rem.w0, rem.w1, bit),
              __funnelshift_l(rem.w1, rem.w2, bit)};
  if (C == CORRECT_FULL) rem = multiword::csub96(rem, f);
  return rem;
}

// 2^exponent mod f, fully reduced. start_power = 2^e0 with e0 = exponent >> exp_bits_left.
// a is the reduction shift (see the table above) and u = floor(2^(a + 96) / f).
template <int C, int S>
KAVRIN_HD int96 pow2_mod(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power,
                         int a, int96 u) {
  // The start power is a general x (below 2^(a + 96)): CORRECT_FULL needs both of its
  // subtractions here.
  int96 r = reduce<C, S>(start_power, f, u, a);
  if (C == CORRECT_WIDE) {
    for (int i = exp_bits_left - 1; i >= 0; --i) {
      KAVRIN_COST_MARK("step-begin");
      r = reduce<C>(multiword::sqr96(r), f, u, a);
      if ((exponent >> i) & 1u) r = wide::dbl_mod96(r, f);
      KAVRIN_COST_MARK("step-end");
    }
    return r;
  }
  const int96 nf = multiword::neg96(f);
  // The exponent's remaining bits from the top of e down, one shift a step.
  // (In two shifts, so that exp_bits_left = 0, a shift by 32, leaves 0; exp_bits_left < 32.)
  unsigned int e = (exponent << 1) << (31 - exp_bits_left);
  for (unsigned int n = static_cast<unsigned int>(exp_bits_left); n != 0u; --n) {
    KAVRIN_COST_MARK("step-begin");
    r = square_step<C, S>(r, f, nf, u, a, e >> 31);
    e <<= 1;
    KAVRIN_COST_MARK("step-end");
  }
  // Final reduction: r < 6f (NONE), < 4f (ONE), < f otherwise.
  if (C <= CORRECT_ONE) {
    const int96 f2 = wide::shl1_96(f);
    r = multiword::csub96(r, wide::shl1_96(f2)); // r < 4f
    r = multiword::csub96(r, f2);                // r < 2f
    r = multiword::csub96(r, f);
  }
  return r;
}

// The per-candidate results of each 32-bit kernel as the GPU computes them: 2^exponent mod
// f, fully reduced, for f in the kernel's valid range (table above). seam.h decides
// which form the kernels run.
namespace gpu_form {

KAVRIN_HD int96 pow_mod_75(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power) {
  const int a = wide::bitlen96(f) - 1;
  return pow2_mod<CORRECT_NONE, SHIFT_ANY>(exponent, f, exp_bits_left, start_power, a,
                                           wide::barrett_inverse(f, a));
}

KAVRIN_HD int96 pow_mod_95(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power) {
  const int a = wide::bitlen96(f) - 1;
  return pow2_mod<CORRECT_WIDE, SHIFT_ANY>(exponent, f, exp_bits_left, start_power, a,
                                           wide::barrett_inverse(f, a));
}

KAVRIN_HD int96 pow_mod_barrett76(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power) {
  return pow2_mod<CORRECT_NONE, SHIFT_63>(exponent, f, exp_bits_left, start_power, 63,
                                          wide::barrett_inverse_high(f, 63));
}

KAVRIN_HD int96 pow_mod_barrett77(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power) {
  return pow2_mod<CORRECT_ONE, SHIFT_63>(exponent, f, exp_bits_left, start_power, 63,
                                         wide::barrett_inverse_high(f, 63));
}

KAVRIN_HD int96 pow_mod_barrett79(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power) {
  return pow2_mod<CORRECT_FULL, SHIFT_63>(exponent, f, exp_bits_left, start_power, 63,
                                          wide::barrett_inverse_high(f, 63));
}

KAVRIN_HD int96 pow_mod_barrett87(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power, int bit_min_minus_63) {
  const int a = bit_min_minus_63 + 62;
  return pow2_mod<CORRECT_NONE, SHIFT_HIGH>(exponent, f, exp_bits_left, start_power, a,
                                            wide::barrett_inverse_high(f, a));
}

KAVRIN_HD int96 pow_mod_barrett88(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power, int bit_min_minus_63) {
  return pow_mod_barrett87(exponent, f, exp_bits_left, start_power, bit_min_minus_63);
}

KAVRIN_HD int96 pow_mod_barrett92(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power, int bit_min_minus_63) {
  const int a = bit_min_minus_63 + 62;
  return pow2_mod<CORRECT_FULL, SHIFT_HIGH>(exponent, f, exp_bits_left, start_power, a,
                                            wide::barrett_inverse_high(f, a));
}

} // namespace gpu_form

} // namespace modexp
