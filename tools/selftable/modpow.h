// Exact 2^p mod f for odd moduli f < 2^64, in Montgomery form with R = 2^64.
// pow2_mod_lanes() works on LANES moduli at once: they share the exponent, so every lane
// takes the same squaring and doubling steps, and the lanes' independent multiplication
// chains keep the multiplier busy instead of waiting on one chain's latency.
#pragma once

#include <cstdint>

namespace selftable {

using u64 = uint64_t;
using u128 = unsigned __int128;

constexpr int LANES = 8;

// f^-1 mod 2^64 for odd f. f*f = 1 (mod 8), so f is its own inverse to 3 bits; each Newton
// step doubles the number of correct bits (3, 6, 12, 24, 48, 96).
inline u64 inverse_mod_2_64(u64 f) {
  u64 x = f;
  for (int i = 0; i < 5; ++i)
    x *= 2 - f * x;
  return x;
}

// a*b/R mod f for a, b < f, finv = f^-1 mod 2^64. With m = lo(a*b)*finv the low words of
// a*b and m*f agree, so (a*b - m*f)/R = hi(a*b) - hi(m*f), which lies in (-f, f).
inline u64 mont_mul(u64 a, u64 b, u64 f, u64 finv) {
  const u128 t = static_cast<u128>(a) * b;
  const u64 m = static_cast<u64>(t) * finv;
  const u64 mh = static_cast<u64>((static_cast<u128>(m) * f) >> 64);
  const u64 th = static_cast<u64>(t >> 64);
  // Masks instead of branches: the sign of the difference is as good as random.
  return th - mh + (f & (0 - static_cast<u64>(th < mh)));
}

// 2*a mod f for a < f; the doubling may carry out of 64 bits when f > 2^63.
inline u64 mod_double(u64 a, u64 f) {
  const u64 d = a << 1;
  const u64 subtract = (a >> 63) | static_cast<u64>(d >= f);
  return d - (f & (0 - subtract));
}

// hit[l] = (2^p mod f[l] == 1) for l < LANES; every f[l] odd and > 1, p >= 1.
inline void pow2_mod_lanes(uint32_t p, const u64 *f, bool *hit) {
  // The leading bits of p (at most 5, so the value e0 is below 32) are taken in one step:
  // x starts as 2^e0 in Montgomery form, 2^e0 * R mod f.
  const int nbits = 32 - __builtin_clz(p);
  const int lead = nbits < 5 ? nbits : 5;
  int pos = nbits - lead; // bits of p still to process, below position pos
  const u64 e0 = p >> pos;
  u64 finv[LANES], x[LANES];
  for (int l = 0; l < LANES; ++l) {
    finv[l] = inverse_mod_2_64(f[l]);
    x[l] = static_cast<u64>((static_cast<u128>(1ULL << e0) << 64) % f[l]);
  }
  while (pos-- > 0) {
    for (int l = 0; l < LANES; ++l)
      x[l] = mont_mul(x[l], x[l], f[l], finv[l]);
    if ((p >> pos) & 1) {
      for (int l = 0; l < LANES; ++l)
        x[l] = mod_double(x[l], f[l]);
    }
  }
  // Leaving Montgomery form: x*1/R is the plain residue.
  for (int l = 0; l < LANES; ++l)
    hit[l] = mont_mul(x[l], 1, f[l], finv[l]) == 1;
}

} // namespace selftable
