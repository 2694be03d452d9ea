// Per-candidate arithmetic of the 32-bit kernels: r = 2^exponent mod f by left-to-right
// binary exponentiation from the precomputed power 2^e0, each square reduced with a
// reciprocal (Barrett) step on 32-bit words.
//
// One reduction step, for x < 2^(a + 96) and odd f > 2^a with 2^a / f <= 1:
//   x1 = floor(x / 2^a) < 2^96,  u = floor(2^(a + 96) / f),  q = floor(x1 * u / 2^96),
//   rem = x - q*f  (taken mod 2^96, or mod 2^128 for the 95-bit kernel).
// Then x/f - x1*u/2^96 < 2^a/f + x1/2^96 < 2, so q is at most two below floor(x/f) and
// rem < 3f. The kernels differ in where a comes from and in how far they correct rem:
//
//   kernel     a                 correction      valid for (candidates)
//   75bit      bitlen(f) - 1     none (r < 6f)   3 <= f < 2^88
//   95bit      bitlen(f) - 1     full, 128-bit   3 <= f < 2^95.5
//   barrett76  63                none (r < 6f)   2^63 < f < 2^76.9
//   barrett77  63                one (r < 4f)    2^63 < f < 2^77.4
//   barrett79  63                full (r < f)    2^63 < f < 2^79.4
//   barrett87  bit_min - 1       none (r < 6f)   2^(bit_min-1) < f < 2^((bit_min+89.8)/2)
//   barrett88  bit_min - 1       none (r < 6f)   as barrett87
//   barrett92  bit_min - 1       full (r < f)    2^(bit_min-1) < f < 2^((bit_min+95)/2)
// The upper limits come from x < 2^(a + 96) for the largest r that is squared. They lie
// well above each kernel's factor limit, so the candidates past k_max of a class's last
// launch stay exact. The fixed a = 63 relies on the selection rule bit_min >= 64; barrett87
// to 92 take a = bit_min - 1 from the launch's bit_min_minus_63 (bit_min >= 65). The start
// power 2^e0 needs e0 < a + 96, which e0 <= 2 * max(20, bit_min) - 1 guarantees.
#pragma once

#include "kernels/wide_ops.h"

namespace kpow {

enum correction_t {
  CORRECT_NONE = 0, // r < 3f after a step, < 6f after doubling
  CORRECT_ONE = 1,  // one conditional subtraction: r < 2f, < 4f after doubling
  CORRECT_FULL = 2, // r < f throughout
  CORRECT_WIDE = 3, // r < f throughout, remainders taken mod 2^128 (f up to 2^95.5)
};

// One reduction step of x, as described above. Returns rem, corrected per C.
template <int C> KAVRIN_HD int96 reduce(int192 x, int96 f, int96 u, int a) {
  const int96 x1 = kprim::shr192_96(x, a);
  const int96 q = kprim::mul96_hi(x1, u);
  if (C == CORRECT_WIDE) {
    // rem < 3f can need 98 bits: subtract in 128 bits, then correct twice.
    const int192 qf = kprim::mul96_lo128(q, f);
    kprim::int128w r = kprim::w32::sub128(kprim::int128w{x.w0, x.w1, x.w2, x.w3},
                                          kprim::int128w{qf.w0, qf.w1, qf.w2, qf.w3});
    const kprim::int128w f128{f.w0, f.w1, f.w2, 0u};
    for (int i = 0; i < 2; ++i) {
      if (r.w3 != 0u || kwide::ge96(int96{r.w0, r.w1, r.w2}, f)) r = kprim::w32::sub128(r, f128);
    }
    return int96{r.w0, r.w1, r.w2};
  }
  int96 rem = kwide::sub96(kwide::low96(x), kprim::mul96_lo(q, f));
  if (C >= CORRECT_ONE) rem = kwide::csub96(rem, f);
  if (C >= CORRECT_FULL) rem = kwide::csub96(rem, f);
  return rem;
}

// 2^exponent mod f, fully reduced. start_power = 2^e0 with e0 = exponent >> exp_bits_left.
// a is the reduction shift (see the table above) and u = floor(2^(a + 96) / f).
template <int C>
KAVRIN_HD int96 pow2_mod(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power,
                         int a, int96 u) {
  int96 r = reduce<C>(start_power, f, u, a);
  for (int i = exp_bits_left - 1; i >= 0; --i) {
    r = reduce<C>(kprim::sqr96(r), f, u, a);
    const unsigned int bit = (exponent >> i) & 1u;
    if (C >= CORRECT_FULL) {
      if (bit) r = kwide::dbl_mod96(r, f);
    } else {
      // Branch-free doubling: r < 2^95, so shifting by the bit loses nothing.
      r = kwide::make96(kwide::lo64(r) << bit, (r.w2 << bit) | ((r.w1 >> 31) & bit));
    }
  }
  // Final reduction: r < 6f (NONE), < 4f (ONE), < f otherwise.
  if (C <= CORRECT_ONE) {
    const int96 f2 = kwide::shl1_96(f);
    r = kwide::csub96(r, kwide::shl1_96(f2)); // r < 4f
    r = kwide::csub96(r, f2);                 // r < 2f
    r = kwide::csub96(r, f);
  }
  return r;
}

// The per-candidate results of each 32-bit kernel: 2^exponent mod f, fully reduced, for f
// in the kernel's valid range (table above).
KAVRIN_HD int96 pow_mod_75(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power) {
  const int a = kwide::bitlen96(f) - 1;
  return pow2_mod<CORRECT_NONE>(exponent, f, exp_bits_left, start_power, a,
                                kwide::barrett_inverse(f, a));
}

KAVRIN_HD int96 pow_mod_95(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power) {
  const int a = kwide::bitlen96(f) - 1;
  return pow2_mod<CORRECT_WIDE>(exponent, f, exp_bits_left, start_power, a,
                                kwide::barrett_inverse(f, a));
}

KAVRIN_HD int96 pow_mod_barrett76(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power) {
  return pow2_mod<CORRECT_NONE>(exponent, f, exp_bits_left, start_power, 63,
                                kwide::barrett_inverse(f, 63));
}

KAVRIN_HD int96 pow_mod_barrett77(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power) {
  return pow2_mod<CORRECT_ONE>(exponent, f, exp_bits_left, start_power, 63,
                               kwide::barrett_inverse(f, 63));
}

KAVRIN_HD int96 pow_mod_barrett79(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power) {
  return pow2_mod<CORRECT_FULL>(exponent, f, exp_bits_left, start_power, 63,
                                kwide::barrett_inverse(f, 63));
}

KAVRIN_HD int96 pow_mod_barrett87(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power, int bit_min_minus_63) {
  const int a = bit_min_minus_63 + 62;
  return pow2_mod<CORRECT_NONE>(exponent, f, exp_bits_left, start_power, a,
                                kwide::barrett_inverse(f, a));
}

KAVRIN_HD int96 pow_mod_barrett88(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power, int bit_min_minus_63) {
  return pow_mod_barrett87(exponent, f, exp_bits_left, start_power, bit_min_minus_63);
}

KAVRIN_HD int96 pow_mod_barrett92(unsigned int exponent, int96 f, int exp_bits_left,
                                  int192 start_power, int bit_min_minus_63) {
  const int a = bit_min_minus_63 + 62;
  return pow2_mod<CORRECT_FULL>(exponent, f, exp_bits_left, start_power, a,
                                kwide::barrett_inverse(f, a));
}

} // namespace kpow
