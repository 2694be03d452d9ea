// The AVX2 form of 2^E mod f for odd f < 2^96: Montgomery powering with two 52-bit limbs
// per candidate in double precision, four candidates per instruction, several vectors
// interleaved. Only functions compiled for AVX2 and FMA are in here; cpu_form.cpp calls
// them only when the processor has both.
//
// Radix B = 2^52, R = B^2 = 2^104. A value a = a0 + a1 B is kept as two doubles holding
// exact integers, a0 < 2^52, a1 < 2^46. With the rounding mode set to round down for the
// powering, the product of two such integers x y < 2^104 splits exactly into
// x y = HI * 2^52 + LO, 0 <= LO < 2^52, by two fused multiply-adds:
//   h = fma(x, y, 2^104)            = 2^104 + HI * 2^52 (rounded down to the unit 2^52);
//   l = fma(x, y, (2^104 + 2^52) - h) = LO + 2^52, exact (an integer below 2^53);
// and the bit patterns of h and l, read as 64-bit integers, are HI and LO plus fixed
// offsets (h in [2^104, 2^105) and l in [2^52, 2^53), where consecutive multiples of the
// unit have consecutive patterns). Column sums and carries are then plain 64-bit integer
// adds, shifts and masks on the same registers, nothing signed, and the limbs go back to
// doubles by or-ing in the pattern of 2^52 and subtracting 2^52. Every other floating-point
// operation here is exact, so the rounding mode matters only to h.
//
// Bounds: for a < 4f the square is below 16 f^2, and REDC with the word-by-word m < R
// gives a result below 16 f^2 / R + f < 2f, so a doubling keeps every value below
// 4f < 2^98: a1 < 2^46, (2 a0) a1 < 2^99, and every product fed to the split is below 2^104.
#include "kernels/cpu_form.h"
#include "kernels/cpu_form_scalar.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cmath>
#include <cstring>

#define AVX2_FN __attribute__((target("avx2,fma"), always_inline)) inline

namespace cpu_form {
namespace {

typedef __m256d vd;
typedef __m256i vi;

constexpr double SPLIT_HI = 0x1p104;
constexpr double SPLIT_LO = 0x1p104 + 0x1p52;
constexpr double TWO52 = 0x1p52;
constexpr u64 MASK52 = (1ull << 52) - 1;
constexpr u64 TWO52_INT = 1ull << 52;
// Bit patterns of 2^104 and 2^52.
constexpr u64 HI_OFFSET = (1023ull + 104) << 52;
constexpr u64 LO_OFFSET = (1023ull + 52) << 52;

struct product {
  vi hi, lo; // HI + HI_OFFSET, LO + LO_OFFSET
};

AVX2_FN product mul_split(vd x, vd y) {
  const vd h = _mm256_fmadd_pd(x, y, _mm256_set1_pd(SPLIT_HI));
  const vd n = _mm256_sub_pd(_mm256_set1_pd(SPLIT_LO), h);
  const vd l = _mm256_fmadd_pd(x, y, n);
  return product{_mm256_castpd_si256(h), _mm256_castpd_si256(l)};
}

AVX2_FN vi add(vi a, vi b) {
  return _mm256_add_epi64(a, b);
}
AVX2_FN vi sub_const(vi a, u64 c) {
  return _mm256_sub_epi64(a, _mm256_set1_epi64x(static_cast<long long>(c)));
}
AVX2_FN vi carry(vi a) {
  return _mm256_srli_epi64(a, 52);
}
AVX2_FN vi low52(vi a) {
  return _mm256_and_si256(a, _mm256_set1_epi64x(MASK52));
}
// An integer below 2^52 as a double; the LO part of a product (plus offset) as a double.
AVX2_FN vd int_to_double(vi a) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(a, _mm256_set1_epi64x(LO_OFFSET))),
                       _mm256_set1_pd(TWO52));
}
AVX2_FN vd lo_to_double(vi lo) {
  return _mm256_sub_pd(_mm256_castsi256_pd(lo), _mm256_set1_pd(TWO52));
}

struct lanes {
  vd f0, f1; // f's limbs
  vd n0, n1; // the limbs of -1/f mod 2^104
  vd a0, a1; // the running value, Montgomery form
  vd a1x2;   // 2 a1, for the cross product of the square
};

struct limbs {
  vi lo, hi;
};

// A value t = t0 + c1 B + c2 B^2 + c3 B^3 to be reduced: t0 below B, the other columns sums
// of parts; c2 and c3 still carry the offsets off2 and off3 of their parts.
struct columns {
  vi t0;  // t0 + LO_OFFSET
  vd t0d; // t0 as a double
  vi c1;
  vi c2, c3;
  u64 off2, off3;
};

// Montgomery reduction (t + m f) / R, the columns of the result in g0 (not yet below B) and
// g1. m = (t mod R) (-1/f) mod R comes in two words from three products at once, rather
// than word by word: that halves the chain of dependent steps, which bounds the speed more
// than the number of operations does. The two low columns of t + m f vanish; only their
// carries k0 and k1 remain.
AVX2_FN void reduce(const lanes &v, const columns &c, vi &g0, vi &g1) {
  const vd t1d = int_to_double(low52(c.c1));
  const product u00 = mul_split(c.t0d, v.n0);
  const product u01 = mul_split(c.t0d, v.n1);
  const product u10 = mul_split(t1d, v.n0);
  const vd m0 = lo_to_double(u00.lo);
  const vd m1 =
      int_to_double(low52(sub_const(add(u00.hi, add(u01.lo, u10.lo)), HI_OFFSET + 2 * LO_OFFSET)));
  const product q00 = mul_split(m0, v.f0);
  const product q01 = mul_split(m0, v.f1);
  const product q10 = mul_split(m1, v.f0);
  const product q11 = mul_split(m1, v.f1);
  const vi k0 = carry(sub_const(add(c.t0, q00.lo), 2 * LO_OFFSET));
  const vi k1 = carry(
      sub_const(add(add(c.c1, q00.hi), add(add(q01.lo, q10.lo), k0)), HI_OFFSET + 2 * LO_OFFSET));
  g0 = sub_const(add(add(c.c2, q01.hi), add(add(q10.hi, q11.lo), k1)),
                 c.off2 + 2 * HI_OFFSET + LO_OFFSET);
  g1 = sub_const(add(c.c3, q11.hi), c.off3 + HI_OFFSET);
}

// The limbs g0 + g1 B (g0 not yet below B, the value below 4f) as the running value.
AVX2_FN void set_value(lanes &v, vi g0, vi g1) {
  g1 = add(g1, carry(g0));
  v.a0 = int_to_double(low52(g0));
  v.a1 = int_to_double(g1);
  v.a1x2 = int_to_double(add(g1, g1));
}

// a <- M(a, a) * 2^bit.
AVX2_FN void square_step(lanes &v, bool twice) {
  const product p00 = mul_split(v.a0, v.a0);
  const product p01 = mul_split(v.a0, v.a1x2);
  const product p11 = mul_split(v.a1, v.a1);
  columns c;
  c.t0 = p00.lo;
  c.t0d = lo_to_double(p00.lo);
  c.c1 = sub_const(add(p00.hi, p01.lo), HI_OFFSET + LO_OFFSET);
  c.c2 = add(p01.hi, p11.lo);
  c.off2 = HI_OFFSET + LO_OFFSET;
  c.c3 = p11.hi;
  c.off3 = HI_OFFSET;
  vi g0, g1;
  reduce(v, c, g0, g1);
  if (twice) {
    g0 = add(g0, g0);
    g1 = add(g1, g1);
  }
  set_value(v, g0, g1);
}

// a / R, at most f for a < 4f: limbs of the result, the low one below 2^52.
AVX2_FN limbs mont_out(const lanes &v) {
  columns c;
  c.t0 = _mm256_castpd_si256(_mm256_add_pd(v.a0, _mm256_set1_pd(TWO52))); // a0 + LO_OFFSET
  c.t0d = v.a0;
  c.c1 = sub_const(_mm256_castpd_si256(_mm256_add_pd(v.a1, _mm256_set1_pd(TWO52))), LO_OFFSET);
  c.c2 = _mm256_setzero_si256();
  c.off2 = 0;
  c.c3 = _mm256_setzero_si256();
  c.off3 = 0;
  vi g0, g1;
  reduce(v, c, g0, g1);
  return limbs{low52(g0), add(g1, carry(g0))};
}

// The start value 2^k mod f plus up to 3f (the powering takes values below 4f), for k >= 104
// and 2^k / f < 2^49: q = floor(2^k / f) - 2 from a floating-point quotient that is off by
// less than 1.3 even when rounded down, then 2^k - q f exactly.
AVX2_FN void start_value(lanes &v, int k) {
  const vd fd = _mm256_fmadd_pd(v.f1, _mm256_set1_pd(TWO52), v.f0);
  vd q = _mm256_round_pd(_mm256_div_pd(_mm256_set1_pd(std::ldexp(1.0, k)), fd),
                         _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  q = _mm256_max_pd(_mm256_sub_pd(q, _mm256_set1_pd(2.0)), _mm256_setzero_pd());
  const product p0 = mul_split(q, v.f0); // q f = L0 + (H0 + L1) B + H1 B^2
  const product p1 = mul_split(q, v.f1);
  // 2^k - q f = (B - L0) + (2B - 1 - H0 - L1) B + (2^(k-104) - 2 - H1) B^2: the first two
  // columns are not negative, and the constants added cancel.
  const vi col0 = _mm256_sub_epi64(_mm256_set1_epi64x(TWO52_INT + LO_OFFSET), p0.lo);
  const vi col1 = _mm256_sub_epi64(_mm256_set1_epi64x(2 * TWO52_INT - 1 + HI_OFFSET + LO_OFFSET),
                                   add(p0.hi, p1.lo));
  const vi col2 = _mm256_sub_epi64(
      _mm256_set1_epi64x(static_cast<long long>((1ull << (k - 104)) - 2 + HI_OFFSET)), p1.hi);
  const vi c1 = add(col1, carry(col0));
  // The value is below 2^98, so its high limb comes out right in 64-bit arithmetic whatever
  // the sign of col2 alone.
  const vi hi = add(low52(c1), _mm256_slli_epi64(add(col2, carry(c1)), 52));
  v.a0 = int_to_double(low52(col0));
  v.a1 = int_to_double(hi);
  v.a1x2 = int_to_double(add(hi, hi));
}

// The squarings and the way out of Montgomery form for V vectors of lanes, whose constants
// (and, when k is 0, start values) are in the arrays of N = 4V entries; the limbs of the
// results replace a0 (low) and a1 (high). k > 0: the start is 2^k mod f (start_value).
// Runs with the rounding mode set to round down, and is never inlined, so that no
// floating-point operation moves across the mode switch around it.
template <int V>
__attribute__((target("avx2,fma"), noinline)) void
power_lanes(u64 E, int rest, int k, const double *f0, const double *f1, const double *n0,
            const double *n1, double *a0, double *a1) {
  lanes v[V];
  for (int i = 0; i < V; ++i) {
    v[i].f0 = _mm256_load_pd(f0 + 4 * i);
    v[i].f1 = _mm256_load_pd(f1 + 4 * i);
    v[i].n0 = _mm256_load_pd(n0 + 4 * i);
    v[i].n1 = _mm256_load_pd(n1 + 4 * i);
    if (k != 0) {
      start_value(v[i], k);
    } else {
      v[i].a0 = _mm256_load_pd(a0 + 4 * i);
      v[i].a1 = _mm256_load_pd(a1 + 4 * i);
      v[i].a1x2 = _mm256_add_pd(v[i].a1, v[i].a1);
    }
  }
  for (int b = rest - 1; b >= 0; --b) {
    if ((E >> b) & 1u) {
#pragma GCC unroll 8
      for (int i = 0; i < V; ++i)
        square_step(v[i], true);
    } else {
#pragma GCC unroll 8
      for (int i = 0; i < V; ++i)
        square_step(v[i], false);
    }
  }
  for (int i = 0; i < V; ++i) {
    const limbs g = mont_out(v[i]);
    _mm256_store_si256(reinterpret_cast<vi *>(a0 + 4 * i), g.lo);
    _mm256_store_si256(reinterpret_cast<vi *>(a1 + 4 * i), g.hi);
  }
}

// A limb below 2^63 as a double: the signed conversion is one instruction, the unsigned
// one a branchy sequence.
inline double limb_to_double(u64 x) {
  return static_cast<double>(static_cast<long long>(x));
}

// 2^E mod f for 4 * V candidates.
template <int V> void pow2_mod_v(u64 E, const u128 *f, u128 *out) {
  constexpr int N = 4 * V;
  alignas(32) double f0[N], f1[N], n0[N], n1[N], a0[N], a1[N];
  int t_min = 96;
  for (int j = 0; j < N; ++j) {
    const int t = bit_length(f[j]);
    if (t < t_min) t_min = t;
  }
  // The vector start needs 2^(104 + s) / f below 2^49 for a prefix s >= 1 of E.
  const bool vector_start = t_min >= 58;
  const split_exponent sp =
      split_prefix(E, vector_start ? static_cast<u64>(t_min - 56) : prefix_limit(104, t_min, 1));
  for (int j = 0; j < N; ++j) {
    const u128 fi = neg_inverse128(f[j]);
    f0[j] = limb_to_double(static_cast<u64>(f[j]) & MASK52);
    f1[j] = limb_to_double(static_cast<u64>(f[j] >> 52));
    n0[j] = limb_to_double(static_cast<u64>(fi) & MASK52);
    n1[j] = limb_to_double(static_cast<u64>(fi >> 52) & MASK52);
    if (!vector_start) {
      const u128 x = pow2_mod_small(104 + static_cast<int>(sp.s), f[j]);
      a0[j] = limb_to_double(static_cast<u64>(x) & MASK52);
      a1[j] = limb_to_double(static_cast<u64>(x >> 52));
    }
  }
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr((csr & ~0x6000u) | 0x2000u); // rounding control: toward minus infinity
  power_lanes<V>(E, sp.rest, vector_start ? 104 + static_cast<int>(sp.s) : 0, f0, f1, n0, n1, a0,
                 a1);
  _mm_setcsr(csr);
  for (int j = 0; j < N; ++j) {
    u64 lo, hi;
    std::memcpy(&lo, a0 + j, sizeof lo);
    std::memcpy(&hi, a1 + j, sizeof hi);
    const u128 r = static_cast<u128>(hi) << 52 | lo;
    out[j] = r >= f[j] ? r - f[j] : r; // f stands for 0
  }
}

} // namespace

bool avx2_supported() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void pow2_mod_avx2(u64 E, const u128 *f, u128 *out, unsigned int count) {
  constexpr unsigned int N = 4 * AVX2_VECTORS;
  unsigned int i = 0;
  for (; i + N <= count; i += N)
    pow2_mod_v<AVX2_VECTORS>(E, f + i, out + i);
  if (i == count) return;
  // A short tail: fill the vectors with copies of its last candidate.
  u128 ft[N], rt[N];
  for (unsigned int j = 0; j < N; ++j)
    ft[j] = f[i + j < count ? i + j : count - 1];
  pow2_mod_v<AVX2_VECTORS>(E, ft, rt);
  for (unsigned int j = 0; i + j < count; ++j)
    out[i + j] = rt[j];
}

} // namespace cpu_form

#else

namespace cpu_form {
bool avx2_supported() {
  return false;
}
void pow2_mod_avx2(u64, const u128 *, u128 *, unsigned int) {}
} // namespace cpu_form

#endif
