// The host backend's form of the per-candidate arithmetic: 2^E mod f by Montgomery
// multiplication on 64/128-bit integers, exact for every odd f in [3, 2^96). It computes
// the same number as the Barrett forms the GPU runs (E = e0 * 2^n + (exponent mod 2^n),
// from the start power 2^e0 and n = exp_bits_left), so a host launch reports exactly the
// factors a device launch would, only faster on CPU cores: no reciprocal per candidate, and
// a squaring step needs no correction at all (values stay below 4f, see redc).
//
// Montgomery form: R = 2^128, mont(x) = x * R mod f, M(a, b) = a * b / R mod f. For
// a, b < 4f the product t = a * b < 16 f^2 <= f * R, so M returns (t + m*f) / R < 2f; in
// fact < f + 16 f^2 / R < f + 2^-28 f. Doubling a value below 2f keeps it below 4f.
// Host-only: compiled on the host backend, never by nvcc.
#pragma once

#if !defined(__CUDACC__)

#include "kernels/int_types.h"

namespace modexp {
namespace host_form {

typedef unsigned __int128 u128;
typedef unsigned long long u64;

inline u128 to128(int96 a) {
  return static_cast<u128>(a.w2) << 64 | static_cast<u128>(a.w1) << 32 | a.w0;
}
inline int96 from128(u128 a) {
  return int96{static_cast<unsigned int>(a), static_cast<unsigned int>(a >> 32),
               static_cast<unsigned int>(a >> 64)};
}

// -1/f mod 2^128 for odd f, by Newton's iteration x <- x(2 - fx), which doubles the number of
// correct low bits: 3f ^ 2 is right in 5 bits, four 64-bit steps give 64, one 128-bit 128.
inline u128 neg_inverse(u128 f) {
  const u64 f0 = static_cast<u64>(f);
  u64 x = (3 * f0) ^ 2;
  x *= 2 - f0 * x;
  x *= 2 - f0 * x;
  x *= 2 - f0 * x;
  x *= 2 - f0 * x;
  u128 y = x;
  y *= 2 - f * y;
  return 0 - y;
}

// Montgomery reduction of t = hi * 2^128 + lo < f * R: (t + m f) / R with m = lo * fn mod R,
// fn = -1/f. The low half of t + m f is zero by construction, so its carry into the high
// half is 1 exactly when lo is not zero. f < 2^96, so f's high word is below 2^32.
inline u128 redc(u128 hi, u128 lo, u128 f, u128 fn) {
  const u128 m = lo * fn;
  const u64 m0 = static_cast<u64>(m), m1 = static_cast<u64>(m >> 64);
  const u64 f0 = static_cast<u64>(f), f1 = static_cast<u64>(f >> 64);
  const u128 p00 = static_cast<u128>(m0) * f0;
  const u128 p10 = static_cast<u128>(m1) * f0;
  const u128 p01 = static_cast<u128>(m0) * f1; // < 2^96
  const u128 p11 = static_cast<u128>(m1) * f1; // < 2^96
  const u128 mid = (p00 >> 64) + static_cast<u64>(p10) + static_cast<u64>(p01);
  return hi + p11 + (p10 >> 64) + (p01 >> 64) + (mid >> 64) + (lo != 0 ? 1u : 0u);
}

// M(a, a) for a < 4f < 2^98: the square on 64-bit halves (a's high half is below 2^34).
inline u128 mont_sqr(u128 a, u128 f, u128 fn) {
  const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  const u128 s00 = static_cast<u128>(a0) * a0;
  const u128 d = (static_cast<u128>(a0) * a1) << 1; // < 2^99
  const u128 s11 = static_cast<u128>(a1) * a1;
  const u128 mid = (s00 >> 64) + static_cast<u64>(d);
  const u128 lo = static_cast<u128>(static_cast<u64>(mid)) << 64 | static_cast<u64>(s00);
  const u128 hi = s11 + (d >> 64) + (mid >> 64);
  return redc(hi, lo, f, fn);
}

// a * 2^bit for bit 0 or 1, without a branch or a variable 128-bit shift.
inline u128 times_bit(u128 a, unsigned int bit) {
  return a + (a & (0 - static_cast<u128>(bit)));
}

// 2^E mod f, E = e0 * 2^n + (exponent mod 2^n), for odd f in [3, 2^96), e0 < 2^31 and
// 0 <= n < 32.
inline int96 pow2_mod(unsigned int exponent, int96 f96, int n, unsigned int e0) {
  const u128 f = to128(f96);
  const u128 fn = neg_inverse(f);
  // Start from the top bits of e0, a value s below 32: mont(2^s) = (R mod f) * 2^s mod f,
  // which fits 128 bits before its one division. The rest of e0's bits and the n low bits
  // of the exponent follow as squarings and doublings.
  int rest = e0 != 0u ? 31 - __builtin_clz(e0) : 0; // bits of e0 below its top bit
  const int top = rest >= 4 ? 4 : rest;
  rest -= top;
  const unsigned int s = e0 >> rest;
  const u128 rho = (0 - f) % f; // 2^128 mod f
  u128 r = (rho << s) % f;
  for (int i = rest - 1; i >= 0; --i) {
    r = times_bit(mont_sqr(r, f, fn), (e0 >> i) & 1u);
  }
  for (int i = n - 1; i >= 0; --i) {
    r = times_bit(mont_sqr(r, f, fn), (exponent >> i) & 1u);
  }
  // Out of Montgomery form: M(r, 1) <= f for r < 4f; f itself stands for 0.
  r = redc(0, r, f, fn);
  return from128(r >= f ? r - f : r);
}

// pow2_mod for N candidates of one launch at once (same exponent and start), interleaved
// step by step: one candidate's squarings are a chain of dependent multiplies, and a CPU
// core overlaps N independent chains.
template <int N>
inline void pow2_mod_n(unsigned int exponent, const int96 *f96, int n, unsigned int e0,
                       int96 *out) {
  u128 f[N], fn[N], r[N];
  int rest = e0 != 0u ? 31 - __builtin_clz(e0) : 0;
  const int top = rest >= 4 ? 4 : rest;
  rest -= top;
  const unsigned int s = e0 >> rest;
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    f[j] = to128(f96[j]);
    fn[j] = neg_inverse(f[j]);
    r[j] = (((0 - f[j]) % f[j]) << s) % f[j];
  }
  for (int i = rest - 1; i >= 0; --i) {
    const unsigned int bit = (e0 >> i) & 1u;
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
      r[j] = times_bit(mont_sqr(r[j], f[j], fn[j]), bit);
  }
  for (int i = n - 1; i >= 0; --i) {
    const unsigned int bit = (exponent >> i) & 1u;
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j)
      r[j] = times_bit(mont_sqr(r[j], f[j], fn[j]), bit);
  }
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    const u128 v = redc(0, r[j], f[j], fn[j]);
    out[j] = from128(v >= f[j] ? v - f[j] : v);
  }
}

// The exponent e0 of a start power 2^e0 given as 32-bit words (or 24-bit limbs: width 24),
// or -1 when the words do not hold exactly one set bit.
inline int single_bit(const unsigned int *w, int count, int width) {
  int e = -1;
  for (int i = 0; i < count; ++i) {
    if (w[i] == 0u) continue;
    if (e >= 0 || (w[i] & (w[i] - 1u)) != 0u) return -1;
    e = width * i + __builtin_ctz(w[i]);
  }
  return e;
}

} // namespace host_form
} // namespace modexp

#endif
