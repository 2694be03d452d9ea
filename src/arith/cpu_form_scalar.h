// The portable scalar pieces of the CPU form (cpu_form.h): 2^E mod f by Montgomery
// multiplication on 64- and 128-bit integers, in two sizes chosen by the factor:
//   one 64-bit limb, R = 2^64, for odd f < 2^62: three multiplies a squaring;
//   two 64-bit words, R = 2^128, for odd f < 2^96: nine, reduced word by word.
// Both interleave several candidates, since one candidate's squarings are a chain of
// dependent multiplies that leaves most of a core idle. They also give the vector form its
// start values (pow2_mod_small) and its treatment of short tails.
//
// The powering starts from 2^s for a prefix s of E's bits, whose Montgomery image 2^(s + r)
// mod f (R = 2^r) comes from one floating-point quotient estimate instead of a 128-bit
// division (which cost as much as a dozen squarings).
#pragma once

#include <cstring>

#include "arith/cpu_form.h"

namespace cpu_form {

// Bits of v: 0 for 0, else the index of the top bit plus one.
inline int bit_length(u128 v) {
  const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
  return hi != 0 ? 128 - __builtin_clzll(hi) : lo != 0 ? 64 - __builtin_clzll(lo) : 0;
}
inline int bit_length64(u64 v) {
  return v != 0 ? 64 - __builtin_clzll(v) : 0;
}

// 2^n as a double, for -1022 <= n <= 1023, from its bit pattern (std::ldexp is a call).
inline double pow2_double(int n) {
  const u64 bits = static_cast<u64>(1023 + n) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The fewest bits of f[0..count-1] (count > 0): what a batch's start is planned for.
inline int min_bit_length(const u128 *f, unsigned int count) {
  int t = 128;
  for (unsigned int i = 0; i < count; ++i) {
    const int b = bit_length(f[i]);
    t = b < t ? b : t;
  }
  return t;
}

// v as a double, within a relative 2^-52.
inline double to_double(u128 v) {
  return static_cast<double>(static_cast<u64>(v >> 64)) * 0x1p64 +
         static_cast<double>(static_cast<u64>(v));
}

// v mod f for odd f < 2^96 and v < 2^128, from a quotient estimate when v / f < 2^50: the
// estimate is then off by less than 2 (three roundings of 2^-53 each), so the remainder
// v - q f lies in (-2f, 2f) and two corrections at most make it exact. Larger quotients take
// the exact division.
inline u128 reduce_near(u128 v, u128 f, double fd) {
  const double qd = to_double(v) / fd;
  if (!(qd < 0x1p50)) return v % f;
  const u64 q = static_cast<u64>(qd);
  __int128 r = static_cast<__int128>(v - static_cast<u128>(q) * f); // |r| < 2f: no wrap
  const __int128 fs = static_cast<__int128>(f);
  while (r < 0)
    r += fs;
  while (r >= fs)
    r -= fs;
  return static_cast<u128>(r);
}

// 2^k mod f for odd f in [3, 2^96) and any k >= 0: 2^k itself while it is below f, then
// steps of at most 32 doublings, each reduced by one estimate.
inline u128 pow2_mod_small(int k, u128 f) {
  const int t = bit_length(f);
  if (k < t) return static_cast<u128>(1) << k;
  const double fd = to_double(f);
  int done = k < t + 48 ? k : t + 48; // a quotient below 2^50
  if (done > 127) done = 127;
  u128 x = reduce_near(static_cast<u128>(1) << done, f, fd);
  while (done < k) {
    const int d = k - done < 32 ? k - done : 32; // x < 2^96: x << 32 fits
    x = reduce_near(x << d, f, fd);
    done += d;
  }
  return x;
}

// The start of the powering: E = s * 2^rest + (E mod 2^rest) with s the longest prefix of
// E's bits not above s_max (s >= 1 for E >= 1; E = 0 gives s = 0, rest = 0).
struct split_exponent {
  unsigned int s;
  int rest;
};
inline split_exponent split_prefix(u64 E, u64 s_max) {
  int rest = bit_length64(E);
  u64 s = 0;
  while (rest > 0) {
    const u64 next = (s << 1) | ((E >> (rest - 1)) & 1u);
    if (next > s_max && s != 0) break;
    s = next;
    --rest;
  }
  return split_exponent{static_cast<unsigned int>(s), rest};
}

// The largest s for which 2^(r + s) mod f takes at most `steps` estimates of pow2_mod_small
// for every f of t_min bits or more (at least 1).
inline u64 prefix_limit(int r, int t_min, int steps) {
  const int first = t_min + 48 < 127 ? t_min + 48 : 127;
  const int s = first + 32 * (steps - 1) - r;
  return s > 1 ? static_cast<u64>(s) : 1u;
}

// The inverses mod 2^8 of the odd bytes b = 2i + 1, at index i.
struct byte_inverses {
  unsigned char of[128];
};
constexpr byte_inverses make_byte_inverses() {
  byte_inverses t{};
  for (unsigned int i = 0; i < 128; ++i) {
    const unsigned int b = 2 * i + 1;
    unsigned int x = 1;
    while ((b * x & 255u) != 1u)
      x += 2;
    t.of[i] = static_cast<unsigned char>(x);
  }
  return t;
}
inline constexpr byte_inverses BYTE_INVERSES = make_byte_inverses();

// -1/f mod 2^64 for odd f, by Newton's iteration x <- x(2 - fx), which doubles the correct
// low bits: from the inverse of f's low byte, three steps give 64, where (3f) ^ 2, right in
// 5 bits, needs four (two multiplies more, for every candidate).
inline u64 neg_inverse64(u64 f) {
  u64 x = BYTE_INVERSES.of[(f >> 1) & 127u];
  x *= 2 - f * x;
  x *= 2 - f * x;
  x *= 2 - f * x;
  return 0 - x;
}

// ---- one limb: odd f < 2^62, R = 2^64 ----------------------------------------------------
// For a < 2f the square t = a^2 < 4f^2 < f R, and (t + m f) / R < 4f^2/R + f < 2f. A
// doubling is brought back below 2f by one conditional subtraction of 2f. Below 2^60 the
// doubling needs none: for a < 4f the square is below 16 f^2 < f R still, and the next
// squaring brings it back below 2f.

inline u64 mont_sqr64(u64 a, u64 f, u64 fn) {
  const u128 t = static_cast<u128>(a) * a;
  const u64 m = static_cast<u64>(t) * fn;
  const u64 mf_hi = static_cast<u64>((static_cast<u128>(m) * f) >> 64);
  // t + m f has a zero low word; it carries into the high word exactly when t's low word
  // is not zero.
  return static_cast<u64>(t >> 64) + mf_hi + (static_cast<u64>(t) != 0 ? 1u : 0u);
}

inline u64 double_below_2f(u64 a, u64 f2) {
  const u64 d = a << 1;
  return d >= f2 ? d - f2 : d;
}

// Out of Montgomery form: a / R mod f for a < 4f and f < 2^62 is at most f; f stands for 0.
inline u64 mont_out64(u64 a, u64 f, u64 fn) {
  const u64 m = a * fn;
  u64 r = static_cast<u64>((static_cast<u128>(m) * f) >> 64) + (a != 0 ? 1u : 0u);
  return r >= f ? r - f : r;
}

// The start 2^k mod f, plus 0 or f, for odd f < 2^62, k >= 64 and 2^k / f < 2^50, with
// two_k = 2^k as a double. The quotient estimate q is within 0.26 of 2^k / f, so
// trunc(q) - 1 lies in [floor(2^k / f) - 2, floor(2^k / f)], and 2^k less that multiple of f
// lies in [0, 3f): computed modulo 2^64 (2^k is 0 there), it is exact; one conditional
// subtraction of 2f brings it below 2f. No division of integers, no branch.
inline u64 start_value64(double two_k, u64 f) {
  const double q = two_k / static_cast<double>(static_cast<long long>(f));
  const u64 m = static_cast<u64>(static_cast<long long>(q)) - 1; // q > 3.9: m >= 2
  const u64 r = 0 - m * f;
  const u64 f2 = f << 1;
  return r >= f2 ? r - f2 : r;
}

// How the one-limb powering of E starts for factors of t_min bits or more: E's leading bits
// s, whose Montgomery image 2^(64 + s) mod f is the start, and the rest of E, one squaring a
// bit. The same for every group of a batch, so it is worked out once per batch.
struct plan64 {
  split_exponent sp;
  int k;        // 64 + s
  double two_k; // 2^k
  bool fast_start;
};
inline plan64 make_plan64(u64 E, int t_min) {
  // 2^(64 + s) / f < 2^(65 + s - t_min) is below 2^50 for s <= t_min - 15, and s >= 1 fits
  // that from 16 bits on; smaller factors take the division.
  const bool fast_start = t_min >= 16;
  const split_exponent sp =
      split_prefix(E, fast_start ? static_cast<u64>(t_min - 15) : prefix_limit(64, t_min, 1));
  const int k = 64 + static_cast<int>(sp.s);
  return plan64{sp, k, pow2_double(k), fast_start};
}

// The starts of factors below 2^16, by division: out of line, so that the rare path leaves
// the registers and the code of the common one alone (about 6 % of a candidate at 2^58).
template <int N> [[gnu::noinline]] void small_starts64(int k, const u64 *f, u64 *x) {
  for (int j = 0; j < N; ++j)
    x[j] = static_cast<u64>(pow2_mod_small(k, f[j]));
}

// 2^E mod f for N odd f (in f[0..N-1], as 64-bit values) at once, each of at least the bits
// plan was made for and below 2^62, or below 2^60 when Narrow.
template <int N, bool Narrow>
inline void pow2_mod_64(u64 E, const plan64 &plan, const u64 *f, u64 *out) {
  u64 fn[N], x[N];
  if (plan.fast_start) {
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j)
      x[j] = start_value64(plan.two_k, f[j]);
  } else {
    small_starts64<N>(plan.k, f, x);
  }
#pragma GCC unroll 16
  for (int j = 0; j < N; ++j)
    fn[j] = neg_inverse64(f[j]);
  for (int i = plan.sp.rest - 1; i >= 0; --i) {
    if ((E >> i) & 1u) {
#pragma GCC unroll 16
      for (int j = 0; j < N; ++j) {
        const u64 sq = mont_sqr64(x[j], f[j], fn[j]);
        x[j] = Narrow ? sq << 1 : double_below_2f(sq, f[j] << 1);
      }
    } else {
#pragma GCC unroll 16
      for (int j = 0; j < N; ++j)
        x[j] = mont_sqr64(x[j], f[j], fn[j]);
    }
  }
#pragma GCC unroll 16
  for (int j = 0; j < N; ++j)
    out[j] = mont_out64(x[j], f[j], fn[j]);
}

// ---- two limbs: odd f < 2^96, R = 2^128 ----------------------------------------------------
// Word-by-word Montgomery reduction with -1/f mod 2^64 alone: m0 from the low word, m1 from
// the next. A word plus the low word of m_i f0 is 0 or 2^64, so its carry is whether the
// word was zero. For a < 4f the square t < 16 f^2, and (t + m f) / R < f + 16 f^2 / R is
// below 2f; a doubling keeps the value below 4f < 2^98 (the high word below 2^34).

struct two_words {
  u64 lo, hi;
};

// (t + m f) / R for t = t0 + t1 2^64 + t2 2^128 (t2 below 2^66, as a u128), f = f0 + f1 2^64
// with f1 < 2^32.
inline two_words redc_words(u64 t0, u64 t1, u128 t2, u64 f0, u64 f1, u64 fn) {
  const u64 m0 = t0 * fn;
  const u128 c1 = static_cast<u128>(t1) + static_cast<u64>((static_cast<u128>(m0) * f0) >> 64) +
                  (t0 != 0 ? 1u : 0u);
  const u128 q01 = static_cast<u128>(m0) * f1; // < 2^96
  const u128 s1 = c1 + static_cast<u64>(q01);
  const u64 w1 = static_cast<u64>(s1);
  const u128 c2 = t2 + (q01 >> 64) + (s1 >> 64);
  const u64 m1 = w1 * fn;
  const u128 q11 = static_cast<u128>(m1) * f1;
  const u128 s2 = c2 + static_cast<u64>((static_cast<u128>(m1) * f0) >> 64) + (w1 != 0 ? 1u : 0u) +
                  static_cast<u64>(q11);
  return two_words{static_cast<u64>(s2), static_cast<u64>(s2 >> 64) + static_cast<u64>(q11 >> 64)};
}

// M(a, a) for a < 4f < 2^98.
inline two_words mont_sqr_words(two_words a, u64 f0, u64 f1, u64 fn) {
  const u128 s00 = static_cast<u128>(a.lo) * a.lo;
  const u128 d = (static_cast<u128>(a.lo) * a.hi) << 1; // < 2^99
  const u128 s11 = static_cast<u128>(a.hi) * a.hi;      // < 2^68
  const u128 c1 = (s00 >> 64) + static_cast<u64>(d);
  const u128 t2 = s11 + (d >> 64) + (c1 >> 64);
  return redc_words(static_cast<u64>(s00), static_cast<u64>(c1), t2, f0, f1, fn);
}

// The split of E for the two-word powering of factors of t_min bits or more: 2^(128 + s)
// is beyond the first estimate for every f, so the start takes two.
inline split_exponent split128(u64 E, int t_min) {
  return split_prefix(E, prefix_limit(128, t_min, 2));
}

// 2^E mod f for N odd f in [3, 2^96) at once, each of at least the t_min bits sp was made
// for (split128).
template <int N> inline void pow2_mod_128(u64 E, split_exponent sp, const u128 *f, u128 *out) {
  u64 f0[N], f1[N], fn[N];
  two_words x[N];
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    f0[j] = static_cast<u64>(f[j]);
    f1[j] = static_cast<u64>(f[j] >> 64);
    fn[j] = neg_inverse64(f0[j]);
    const u128 v = pow2_mod_small(128 + static_cast<int>(sp.s), f[j]);
    x[j] = two_words{static_cast<u64>(v), static_cast<u64>(v >> 64)};
  }
  for (int i = sp.rest - 1; i >= 0; --i) {
    if ((E >> i) & 1u) {
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j) {
        const two_words r = mont_sqr_words(x[j], f0[j], f1[j], fn[j]);
        x[j] = two_words{r.lo << 1, (r.hi << 1) | (r.lo >> 63)};
      }
    } else {
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j)
        x[j] = mont_sqr_words(x[j], f0[j], f1[j], fn[j]);
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    const two_words w = redc_words(x[j].lo, x[j].hi, 0, f0[j], f1[j], fn[j]); // at most f
    const u128 v = static_cast<u128>(w.hi) << 64 | w.lo;
    out[j] = v >= f[j] ? v - f[j] : v;
  }
}

} // namespace cpu_form
