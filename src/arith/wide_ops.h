// Small exact helpers on int96/int192 shared by the 32-bit kernels: subtract, compare,
// bit length, and the exact reciprocal floor(2^191 / F) from which every kernel derives its
// reduction constant. All __host__ __device__; the heavy products come from prim.h.
#pragma once

#include "arith/prim.h"

namespace wide {

typedef unsigned long long u64;

KAVRIN_HD u64 lo64(int96 a) {
  return static_cast<u64>(a.w1) << 32 | a.w0;
}
KAVRIN_HD int96 make96(u64 lo, unsigned int hi) {
  return int96{static_cast<unsigned int>(lo), static_cast<unsigned int>(lo >> 32), hi};
}
KAVRIN_HD int96 low96(int192 x) {
  return int96{x.w0, x.w1, x.w2};
}

// a - b mod 2^96.
KAVRIN_HD int96 sub96(int96 a, int96 b) {
  const u64 al = lo64(a), bl = lo64(b);
  return make96(al - bl, a.w2 - b.w2 - (al < bl ? 1u : 0u));
}

// a >= b.
KAVRIN_HD bool ge96(int96 a, int96 b) {
  if (a.w2 != b.w2) return a.w2 > b.w2;
  return lo64(a) >= lo64(b);
}

// a == 1.
KAVRIN_HD bool is_one96(int96 a) {
  return a.w0 == 1u && a.w1 == 0u && a.w2 == 0u;
}

// a < f ? a : a - f, for a < 2f.
KAVRIN_HD int96 csub96(int96 a, int96 f) {
  return ge96(a, f) ? sub96(a, f) : a;
}

// 2a mod f for a < f < 2^96 (the doubled value may need 97 bits).
KAVRIN_HD int96 dbl_mod96(int96 a, int96 f) {
  const unsigned int out = a.w2 >> 31;
  const int96 d = make96(lo64(a) << 1, (a.w2 << 1) | (a.w1 >> 31));
  return (out != 0u || ge96(d, f)) ? sub96(d, f) : d;
}

// 2a mod 2^96.
KAVRIN_HD int96 shl1_96(int96 a) {
  return make96(lo64(a) << 1, (a.w2 << 1) | (a.w1 >> 31));
}

// Number of binary digits of a (0 for a = 0).
KAVRIN_HD int bitlen96(int96 a) {
  if (a.w2) return 96 - __clz(static_cast<int>(a.w2));
  if (a.w1) return 64 - __clz(static_cast<int>(a.w1));
  if (a.w0) return 32 - __clz(static_cast<int>(a.w0));
  return 0;
}

// a << s mod 2^96, 0 <= s < 96: a funnel shift by s mod 32, then whole words by selection
// (no branches, no 64-bit shifts).
KAVRIN_HD int96 shl96(int96 a, int s) {
  const unsigned int t = static_cast<unsigned int>(s) & 31u;
  const unsigned int h0 = a.w0 << t, h1 = __funnelshift_l(a.w0, a.w1, t),
                     h2 = __funnelshift_l(a.w1, a.w2, t);
  if (s >= 64) return int96{0u, 0u, h0};
  if (s >= 32) return int96{0u, h0, h1};
  return int96{h0, h1, h2};
}

// a >> s, 0 <= s < 64, the same way.
KAVRIN_HD int96 shr96(int96 a, int s) {
  const unsigned int t = static_cast<unsigned int>(s) & 31u;
  const unsigned int l0 = __funnelshift_r(a.w0, a.w1, t), l1 = __funnelshift_r(a.w1, a.w2, t),
                     l2 = a.w2 >> t;
  if (s >= 32) return int96{l1, l2, 0u};
  return int96{l0, l1, l2};
}

// v + d for |d| < v, saturating at 2^64 - 1: the Newton steps of the reciprocal, whose
// estimate v is within 2^-22 of 2^127 / D from the seed on (so a step changes it by less than
// v / 2^22 and never goes below 0), but may round past 2^64 - 1 when D is close to 2^63.
KAVRIN_HD u64 add_sat64(u64 v, long long d) {
  const u64 r = v + static_cast<u64>(d);
  return d > 0 && r < v ? ~0ull : r;
}

// floor(2^191 / F) for 2^95 < F < 2^96; the result lies in (2^95, 2^96).
// A single-precision quotient gives about 22 bits; two Newton steps on the top 64 bits of F
// bring it to about 62 bits, one Newton step with the full F to within a few units, and an
// exact remainder check fixes the last units.
KAVRIN_HD int96 recip191(int96 F) {
  const u64 D = static_cast<u64>(F.w2) << 32 | F.w1; // in [2^63, 2^64)
  // Seed v ~ 2^127 / D from 2^95 / F.w2 (correctly rounded division); the conversion
  // saturates the one quotient that reaches 2^64 (F.w2 = 2^31) at 2^64 - 1.
  const float z = __fdiv_rn(3.9614081257132168796771975168e28f, __uint2float_rn(F.w2));
  u64 v = __float2ull_rz(z);
  for (int it = 0; it < 2; ++it) {
    // t = (2^127 - v*D) / 2^63, within one unit; |t| < 2^44.
    const u64 ph = __umul64hi(v, D);
    const u64 pl = v * D;
    const long long t = static_cast<long long>(((0x8000000000000000ull - ph) << 1) - (pl >> 63));
    v = add_sat64(v, __mul64hi(static_cast<long long>(v >> 1), t) * 2);
  }
  // Q0 = v * 2^32 differs from the quotient by about 2^34. E = 2^191 - Q0*F, |E| < 2^131,
  // is 2^32 (2^159 - v*F); t = floor(E / 2^95) = floor((2^159 - v*F) / 2^63), |t| < 2^36,
  // read from words 1..3 of the two's complement difference.
  int96 q;
  {
    const unsigned int v0 = static_cast<unsigned int>(v), v1 = static_cast<unsigned int>(v >> 32);
    const int192 e =
        multiword::sub192(int192{0u, 0u, 0u, 0u, 0x80000000u, 0u}, multiword::mul96x64(F, v0, v1));
    const long long t = static_cast<long long>(
        static_cast<u64>(__funnelshift_r(e.w2, e.w3, 31)) << 32 | __funnelshift_r(e.w1, e.w2, 31));
    const long long d = __mul64hi(static_cast<long long>(v >> 1), t) * 2;
    const unsigned int s = d < 0 ? 0xffffffffu : 0u;
    const multiword::int128w q4 = multiword::add128(
        multiword::int128w{0u, v0, v1, 0u},
        multiword::int128w{static_cast<unsigned int>(d),
                           static_cast<unsigned int>(static_cast<u64>(d) >> 32), s, s});
    q = int96{q4.w0, q4.w1, q4.w2};
  }
  // Exact: R = 2^191 - q*F, |R| < 8F, computed mod 2^128 as a signed number, in 32-bit
  // carry chains; q in four words alongside.
  using multiword::int128w;
  const int192 l = multiword::mul96_lo128(q, F);
  int128w r = multiword::sub128(int128w{0u, 0u, 0u, 0u}, int128w{l.w0, l.w1, l.w2, l.w3});
  int128w q4{q.w0, q.w1, q.w2, 0u};
  const int128w f4{F.w0, F.w1, F.w2, 0u}, one{1u, 0u, 0u, 0u};
  while (static_cast<int>(r.w3) < 0) {
    q4 = multiword::sub128(q4, one);
    r = multiword::add128(r, f4);
  }
  for (;;) {
    const int128w t = multiword::sub128(r, f4);
    if (static_cast<int>(t.w3) < 0) break;
    r = t;
    q4 = multiword::add128(q4, one);
  }
  return int96{q4.w0, q4.w1, q4.w2};
}

// floor(2^(a + 96) / f) for odd f > 2^a with bitlen(f) <= a + 65 (so the shift below is
// below 64): the Barrett constant of a reduction that drops the low a bits of the dividend.
KAVRIN_HD int96 barrett_inverse(int96 f, int a) {
  const int b = bitlen96(f);
  const int96 q = recip191(shl96(f, 96 - b));
  return shr96(q, b - 1 - a);
}

// barrett_inverse for f > 2^63 with bitlen(f) <= a + 33, the case of the Barrett kernels
// (a = 63, or a = bit_min - 1 with f below 2^(bit_min + 2)): f's top word is its only
// leading zeros, so one count and clamped funnel shifts (a shift of 32 moves a whole word)
// normalise f, and the shift back is at most 32.
KAVRIN_HD int96 barrett_inverse_high(int96 f, int a) {
  const unsigned int s = static_cast<unsigned int>(__clz(static_cast<int>(f.w2))); // 0 .. 32
  const int96 F{__funnelshift_lc(0u, f.w0, s), __funnelshift_lc(f.w0, f.w1, s),
                __funnelshift_lc(f.w1, f.w2, s)};
  const int96 q = recip191(F);
  const unsigned int t = static_cast<unsigned int>(95 - a) - s; // bitlen(f) - 1 - a, 0 .. 32
  return int96{__funnelshift_rc(q.w0, q.w1, t), __funnelshift_rc(q.w1, q.w2, t),
               __funnelshift_rc(q.w2, 0u, t)};
}

} // namespace wide
