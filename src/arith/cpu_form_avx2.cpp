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
// unit have consecutive patterns). The same with 2^103 and 2^103 + 2^51 splits 2 x y
// (for x y < 2^103), so the square's cross product needs no doubled operand. Where only HI
// is wanted, h alone gives it. Column sums and carries are then plain 64-bit integer adds,
// shifts and masks on the same registers, nothing signed, and the limbs go back to doubles
// by or-ing in the pattern of 2^52 and subtracting 2^52. Every other floating-point
// operation here is exact, so the rounding mode matters only to h.
//
// The reduction is word by word, with m_i = t_i (1/f) mod B for the low word t_i of the
// column being cleared and 1/f mod B alone: t_i - LO(m_i f0) is then exactly zero, so no
// carry out of the cleared column is ever needed. The result (t - m f) / R of t + f R lies
// in (0, f + t/R).
//
// Bounds: for a < 4f the square is below 16 f^2, and the result is below
// 16 f^2 / R + f < 1.07 f (f < 2^96), so a doubling keeps every value below 4f < 2^98:
// a1 < 2^46, a0 a1 < 2^98, and every product fed to a split is below its limit.
//
// The squarings of several vectors are written stage by stage, so that the long chain of
// dependent steps of one vector (about 80 cycles) overlaps the others' work; the constants
// f0, f1 and 1/f mod B are read from memory, which leaves the registers to the values.
#include "arith/cpu_form.h"
#include "arith/cpu_form_scalar.h"
#include "cpu/features.h"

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
constexpr double SPLIT2_HI = 0x1p103;
constexpr double SPLIT2_LO = 0x1p103 + 0x1p51;
constexpr double TWO52 = 0x1p52;
constexpr u64 MASK52 = (1ull << 52) - 1;
constexpr u64 TWO52_INT = 1ull << 52;
// Bit patterns of 2^104, 2^52, 2^103 and 2^51.
constexpr u64 HI_OFFSET = (1023ull + 104) << 52;
constexpr u64 LO_OFFSET = (1023ull + 52) << 52;
constexpr u64 HI2_OFFSET = (1023ull + 103) << 52;
constexpr u64 LO2_OFFSET = (1023ull + 51) << 52;

struct product {
  vi hi, lo; // HI + HI_OFFSET, LO + LO_OFFSET (HI2_OFFSET, LO2_OFFSET for 2 x y)
};

AVX2_FN product mul_split(vd x, vd y) {
  const vd h = _mm256_fmadd_pd(x, y, _mm256_set1_pd(SPLIT_HI));
  const vd n = _mm256_sub_pd(_mm256_set1_pd(SPLIT_LO), h);
  const vd l = _mm256_fmadd_pd(x, y, n);
  return product{_mm256_castpd_si256(h), _mm256_castpd_si256(l)};
}
// 2 x y, for x y < 2^103.
AVX2_FN product mul_split2(vd x, vd y) {
  const vd h = _mm256_fmadd_pd(x, y, _mm256_set1_pd(SPLIT2_HI));
  const vd n = _mm256_sub_pd(_mm256_set1_pd(SPLIT2_LO), h);
  const vd l = _mm256_fmadd_pd(x, y, n);
  return product{_mm256_castpd_si256(h), _mm256_castpd_si256(l)};
}
// HI of x y alone.
AVX2_FN vi mul_hi(vd x, vd y) {
  return _mm256_castpd_si256(_mm256_fmadd_pd(x, y, _mm256_set1_pd(SPLIT_HI)));
}

AVX2_FN vi add(vi a, vi b) {
  return _mm256_add_epi64(a, b);
}
AVX2_FN vi add_const(vi a, u64 c) {
  return _mm256_add_epi64(a, _mm256_set1_epi64x(static_cast<long long>(c)));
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
AVX2_FN vd load(const double *p) {
  return _mm256_load_pd(p);
}

// A value t = t0 + c1 B + c2 B^2 + c3 B^3 to be reduced: t0 below B, the other columns sums
// of parts, each carrying the fixed offset of its parts (C1_OFFSET, C2_OFFSET, C3_OFFSET);
// c2 and c3 also hold f's limbs: f R is added to t, which makes the result positive.
struct columns {
  vd t0d; // t0 as a double
  vi c1, c2, c3;
};
constexpr u64 C1_OFFSET = HI_OFFSET + LO2_OFFSET; // a0^2's HI, 2 a0 a1's LO
constexpr u64 C2_OFFSET = HI2_OFFSET + LO_OFFSET; // 2 a0 a1's HI, a1^2's LO
constexpr u64 C3_OFFSET = HI_OFFSET;              // a1^2's HI

// The reduction (t - m f) / R by words of m, with m_i = t_i (1/f) mod B for the low word t_i
// of the column being cleared: t_i - LO(m_i f0) is then exactly 0, with no carry to find.
// The result lies in (-f, t/R) for t below f R; with f R added to t it lies in (0, f + t/R).
// Columns that may go negative carry a bias of a few B, taken back from the column above.
// For one vector (the constants of its 4 lanes at f0, f1, n0 = 1/f mod B), in pieces that
// the squaring runs each over all vectors in turn.

AVX2_FN vd m_word(vd t, const double *n0) {
  return lo_to_double(mul_split(t, load(n0)).lo);
}

// Column 1 of t - m0 f, column 0 cleared: its low word as a double and the columns above,
// column 1's own carry added to column 2.
struct half_reduced {
  vd t1d;
  vi rest, c3;
};
// c1 + 4B - HI(m0 f0) - LO(m0 f1) with the parts' offsets is column 1 plus 3B, in (B, 6B).
constexpr u64 S1_BIAS = 4 * TWO52_INT;
constexpr u64 S1_OFFSET = C1_OFFSET + S1_BIAS - HI_OFFSET - LO_OFFSET; // 3B
constexpr u64 K1_OFFSET = S1_OFFSET >> 52;
// Column 2 less HI(m1 f0) and LO(m1 f1) may be as low as -3B: 4B is added to it and 4 taken
// from column 3.
constexpr u64 G0_BIAS = 4 * TWO52_INT;
constexpr u64 G0_OFFSET = C2_OFFSET - HI_OFFSET + K1_OFFSET - HI_OFFSET - LO_OFFSET;
constexpr u64 G1_OFFSET = C3_OFFSET - HI_OFFSET;

AVX2_FN half_reduced reduce_low(const columns &c, vd m0, const double *f0, const double *f1) {
  const vi q00 = mul_hi(m0, load(f0));
  const product q01 = mul_split(m0, load(f1));
  const vi s1 = _mm256_sub_epi64(_mm256_sub_epi64(add_const(c.c1, S1_BIAS), q00), q01.lo);
  half_reduced h;
  h.t1d = int_to_double(low52(s1));
  h.rest = add(_mm256_sub_epi64(c.c2, q01.hi), carry(s1));
  h.c3 = c.c3;
  return h;
}

// The columns of the result in g0 (not yet below B) and g1.
AVX2_FN void reduce_high(const half_reduced &h, vd m1, const double *f0, const double *f1, vi &g0,
                         vi &g1) {
  const vi q10 = mul_hi(m1, load(f0));
  const product q11 = mul_split(m1, load(f1));
  g0 = _mm256_sub_epi64(_mm256_sub_epi64(add_const(h.rest, G0_BIAS - G0_OFFSET), q10), q11.lo);
  g1 = add_const(_mm256_sub_epi64(h.c3, q11.hi), 0 - G1_OFFSET - (G0_BIAS >> 52));
}

// The limbs g0 + g1 B (g0 not yet below B, the value positive) as the running value.
AVX2_FN void set_value(vd &a0, vd &a1, vi g0, vi g1) {
  a1 = int_to_double(add(g1, carry(g0)));
  a0 = int_to_double(low52(g0));
}

// The square's columns, f R added (fi: f's limbs as integers, the low ones of 4 lanes, then
// the high ones).
AVX2_FN columns square(vd a0, vd a1, const u64 *fi) {
  const product p00 = mul_split(a0, a0);
  const product p01 = mul_split2(a0, a1);
  const product p11 = mul_split(a1, a1);
  columns c;
  c.t0d = lo_to_double(p00.lo);
  c.c1 = add(p00.hi, p01.lo);
  c.c2 = add(add(p01.hi, p11.lo), _mm256_load_si256(reinterpret_cast<const vi *>(fi)));
  c.c3 = add(p11.hi, _mm256_load_si256(reinterpret_cast<const vi *>(fi + 4)));
  return c;
}

// a <- M(a, a) * 2^TWICE for G vectors, in six stages that each run over all vectors: short
// enough that the out-of-order window holds every vector's part of a stage, which hides
// the chain of dependent steps of each (measured faster than both longer stages and an
// interleaving instruction by instruction, which spills more).
template <int G, bool TWICE>
AVX2_FN void square_step(vd *a0, vd *a1, const double *f0, const double *f1, const u64 *fi,
                         const double *n0) {
  columns c[G];
#pragma GCC unroll 16
  for (int i = 0; i < G; ++i)
    c[i] = square(a0[i], a1[i], fi + 8 * i);
  vd m[G];
#pragma GCC unroll 16
  for (int i = 0; i < G; ++i)
    m[i] = m_word(c[i].t0d, n0 + 4 * i);
  half_reduced h[G];
#pragma GCC unroll 16
  for (int i = 0; i < G; ++i)
    h[i] = reduce_low(c[i], m[i], f0 + 4 * i, f1 + 4 * i);
#pragma GCC unroll 16
  for (int i = 0; i < G; ++i)
    m[i] = m_word(h[i].t1d, n0 + 4 * i);
  vi g0[G], g1[G];
#pragma GCC unroll 16
  for (int i = 0; i < G; ++i)
    reduce_high(h[i], m[i], f0 + 4 * i, f1 + 4 * i, g0[i], g1[i]);
#pragma GCC unroll 16
  for (int i = 0; i < G; ++i) {
    if (TWICE) {
      g0[i] = add(g0[i], g0[i]);
      g1[i] = add(g1[i], g1[i]);
    }
    set_value(a0[i], a1[i], g0[i], g1[i]);
  }
}

// a / R in [1, f] (f stands for 0) for a < 4f: (a - m f) / R lies in (-f, 1), and f is
// added. Limbs of the result, the low one below 2^52.
AVX2_FN void mont_out(vd a0, vd a1, const double *f0, const double *f1, const u64 *fi,
                      const double *n0, vi &lo, vi &hi) {
  columns c;
  c.t0d = a0;
  c.c1 = add_const(_mm256_castpd_si256(_mm256_add_pd(a1, _mm256_set1_pd(TWO52))),
                   C1_OFFSET - LO_OFFSET);
  c.c2 = add_const(_mm256_load_si256(reinterpret_cast<const vi *>(fi)), C2_OFFSET);
  c.c3 = add_const(_mm256_load_si256(reinterpret_cast<const vi *>(fi + 4)), C3_OFFSET);
  const half_reduced h = reduce_low(c, m_word(c.t0d, n0), f0, f1);
  vi g0, g1;
  reduce_high(h, m_word(h.t1d, n0), f0, f1, g0, g1);
  lo = low52(g0);
  hi = add(g1, carry(g0));
}

// The start value 2^k mod f plus up to 3f (the powering takes values below 4f), for k >= 104
// and 2^k / f < 2^49: q = floor(2^k / f) - 2 from a floating-point quotient that is off by
// less than 1.3 even when rounded down, then 2^k - q f exactly.
AVX2_FN void start_value(vd f0, vd f1, int k, vd &a0, vd &a1) {
  const vd fd = _mm256_fmadd_pd(f1, _mm256_set1_pd(TWO52), f0);
  vd q = _mm256_round_pd(_mm256_div_pd(_mm256_set1_pd(pow2_double(k)), fd),
                         _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  q = _mm256_max_pd(_mm256_sub_pd(q, _mm256_set1_pd(2.0)), _mm256_setzero_pd());
  const product p0 = mul_split(q, f0); // q f = L0 + (H0 + L1) B + H1 B^2
  const product p1 = mul_split(q, f1);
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
  a0 = int_to_double(low52(col0));
  a1 = int_to_double(hi);
}

// x 2^d mod f plus 0 to 3f, for the start value x < 5f of start_value and 1 <= d <= 46:
// this stretches the start from 2^(104 + s) to 2^(104 + s + d), d squarings fewer. The
// quotient x 2^d / f < 5 * 2^46 comes from doubles within 0.25 (three roundings of 2^-52
// each, rounded down or not), so q = floor(estimate) - 1 leaves x 2^d - q f in
// [0.76f, 3.24f]; that difference comes from the limbs of x 2^d and of q f.
AVX2_FN void shift_start(vd f0, vd f1, int d, vd &a0, vd &a1) {
  const vd two52 = _mm256_set1_pd(TWO52);
  const vd two_d = _mm256_set1_pd(pow2_double(d));
  const vd fd = _mm256_fmadd_pd(f1, two52, f0);
  const vd xd = _mm256_mul_pd(_mm256_fmadd_pd(a1, two52, a0), two_d);
  vd q = _mm256_round_pd(_mm256_div_pd(xd, fd), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  q = _mm256_max_pd(_mm256_sub_pd(q, _mm256_set1_pd(1.0)), _mm256_setzero_pd());
  const product v0 = mul_split(a0, two_d); // x 2^d = V0l + (V0h + V1l) B + V1h B^2
  const product v1 = mul_split(a1, two_d);
  const product p0 = mul_split(q, f0); // q f = L0 + (H0 + L1) B + H1 B^2
  const product p1 = mul_split(q, f1);
  // The columns of the difference, each lifted by a few B (taken back from the next), so that
  // they are not negative; the parts' offsets cancel.
  const vi col0 = _mm256_sub_epi64(add_const(v0.lo, TWO52_INT), p0.lo);
  const vi col1 =
      add(_mm256_sub_epi64(add_const(add(v0.hi, v1.lo), 2 * TWO52_INT - 1), add(p0.hi, p1.lo)),
          carry(col0));
  const vi col2 = add_const(add(_mm256_sub_epi64(v1.hi, p1.hi), carry(col1)), 0 - 2ull);
  // The value is below 2^99, so its high limb comes out right in 64-bit arithmetic whatever
  // the sign of col2 alone.
  const vi hi = add(low52(col1), _mm256_slli_epi64(col2, 52));
  a0 = int_to_double(low52(col0));
  a1 = int_to_double(hi);
}

// The start values 2^k mod f stretched by 2^d (d = 0: none) for V vectors of lanes whose
// limbs of f are in the arrays of N = 4V entries, into a0 and a1; each step over all vectors
// before the next, so that their chains of dependent divisions and splits overlap. Apart
// from the powering (a function of its own, whose loop the start's registers would crowd).
template <int V>
__attribute__((target("avx2,fma"), noinline)) void
start_lanes(int k, int d, const double *f0, const double *f1, double *a0, double *a1) {
  vd x0[V], x1[V];
#pragma GCC unroll 16
  for (int i = 0; i < V; ++i)
    start_value(load(f0 + 4 * i), load(f1 + 4 * i), k, x0[i], x1[i]);
  if (d != 0) {
#pragma GCC unroll 16
    for (int i = 0; i < V; ++i)
      shift_start(load(f0 + 4 * i), load(f1 + 4 * i), d, x0[i], x1[i]);
  }
  for (int i = 0; i < V; ++i) {
    _mm256_store_pd(a0 + 4 * i, x0[i]);
    _mm256_store_pd(a1 + 4 * i, x1[i]);
  }
}

// The squarings and the way out of Montgomery form for V vectors of lanes, written stage by
// stage, whose limbs of f and start values are in the arrays of N = 4V entries; the limbs of
// the results replace a0 (low) and a1 (high). Both functions run with the rounding mode set
// to round down, and are never inlined, so that no floating-point operation moves across the
// mode switch around them.
template <int V>
__attribute__((target("avx2,fma"), noinline)) void
power_lanes(u64 E, int rest, const double *f0, const double *f1, const u64 *fi, const double *n0,
            double *a0, double *a1) {
  vd x0[V], x1[V];
  for (int i = 0; i < V; ++i) {
    x0[i] = load(a0 + 4 * i);
    x1[i] = load(a1 + 4 * i);
  }
  for (int b = rest - 1; b >= 0; --b) {
    if ((E >> b) & 1u) {
      square_step<V, true>(x0, x1, f0, f1, fi, n0);
    } else {
      square_step<V, false>(x0, x1, f0, f1, fi, n0);
    }
  }
  for (int i = 0; i < V; ++i) {
    vi lo, hi;
    mont_out(x0[i], x1[i], f0 + 4 * i, f1 + 4 * i, fi + 8 * i, n0 + 4 * i, lo, hi);
    _mm256_store_si256(reinterpret_cast<vi *>(a0 + 4 * i), lo);
    _mm256_store_si256(reinterpret_cast<vi *>(a1 + 4 * i), hi);
  }
}

// A limb below 2^63 as a double: the signed conversion is one instruction, the unsigned
// one a branchy sequence.
inline double limb_to_double(u64 x) {
  return static_cast<double>(static_cast<long long>(x));
}

// How the powering of E starts for factors of t_min bits or more, the same for every group
// of a batch. The vector start needs 2^(104 + s1) / f below 2^49 for s1 >= 1, and stretches
// it by 2^d, d <= 46: a prefix s = s1 + d of E up to t_min - 10.
struct plan {
  split_exponent sp;
  bool vector_start;
  int s1, d;
};
plan make_plan(u64 E, int t_min) {
  plan p;
  p.vector_start = t_min >= 58;
  p.sp =
      split_prefix(E, p.vector_start ? static_cast<u64>(t_min - 10) : prefix_limit(104, t_min, 1));
  p.s1 = static_cast<int>(p.sp.s) < t_min - 56 ? static_cast<int>(p.sp.s) : t_min - 56;
  p.d = p.vector_start ? static_cast<int>(p.sp.s) - p.s1 : 0;
  return p;
}

// The limbs of V vectors of candidates f (4V of them, below 2^96) into the arrays of the
// powering: f0 and f1 as doubles, fi as integers (per vector the low limbs of its lanes, then
// the high ones), n0 = 1/f mod 2^52 as doubles; four lanes an instruction but for the
// inverses, whose chains of multiplies stay scalar.
template <int V>
__attribute__((target("avx2,fma"), noinline)) void limbs_of(const u128 *f, double *f0, double *f1,
                                                            u64 *fi, double *n0) {
  const vi mask52 = _mm256_set1_epi64x(MASK52);
  for (int i = 0; i < V; ++i) {
    const u128 *g = f + 4 * i;
    // Two candidates a register, low word first: unpack into the lanes' low and high words
    // (lanes 0, 2, 1, 3), then put the lanes in order.
    const vi a = _mm256_loadu_si256(reinterpret_cast<const vi *>(g));
    const vi b = _mm256_loadu_si256(reinterpret_cast<const vi *>(g + 2));
    const vi lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
    const vi hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xd8);
    const vi l0 = _mm256_and_si256(lo, mask52);
    const vi l1 = _mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12));
    _mm256_store_pd(f0 + 4 * i, int_to_double(l0));
    _mm256_store_pd(f1 + 4 * i, int_to_double(l1));
    _mm256_store_si256(reinterpret_cast<vi *>(fi + 8 * i), l0);
    _mm256_store_si256(reinterpret_cast<vi *>(fi + 8 * i + 4), l1);
    alignas(32) u64 inverse[4];
    for (int l = 0; l < 4; ++l)
      inverse[l] = 0 - neg_inverse64(static_cast<u64>(g[l]));
    _mm256_store_pd(n0 + 4 * i,
                    int_to_double(_mm256_and_si256(
                        _mm256_load_si256(reinterpret_cast<const vi *>(inverse)), mask52)));
  }
}

// 2^E mod f for 4 * V candidates of the bits pl was made for.
template <int V> void pow2_mod_v(u64 E, const plan &pl, const u128 *f, u128 *out) {
  constexpr int N = 4 * V;
  alignas(32) double f0[N], f1[N], n0[N], a0[N], a1[N];
  alignas(32) u64 fi[2 * N]; // per vector: the low limbs of its lanes, then the high ones
  limbs_of<V>(f, f0, f1, fi, n0);
  if (!pl.vector_start) {
    for (int j = 0; j < N; ++j) {
      const u128 x = pow2_mod_small(104 + static_cast<int>(pl.sp.s), f[j]);
      a0[j] = limb_to_double(static_cast<u64>(x) & MASK52);
      a1[j] = limb_to_double(static_cast<u64>(x >> 52));
    }
  }
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr((csr & ~0x6000u) | 0x2000u); // rounding control: toward minus infinity
  if (pl.vector_start) start_lanes<V>(104 + pl.s1, pl.d, f0, f1, a0, a1);
  power_lanes<V>(E, pl.sp.rest, f0, f1, fi, n0, a0, a1);
  _mm_setcsr(csr);
  for (int j = 0; j < N; ++j) {
    u64 lo, hi;
    std::memcpy(&lo, a0 + j, sizeof lo);
    std::memcpy(&hi, a1 + j, sizeof hi);
    const u128 r = static_cast<u128>(hi) << 52 | lo;
    out[j] = r >= f[j] ? r - f[j] : r; // f stands for 0
  }
}

// 2^E mod f for count < 4V candidates, the vectors filled with copies of the last.
template <int V>
void pow2_mod_tail(u64 E, const plan &pl, const u128 *f, u128 *out, unsigned int count) {
  u128 ft[4 * V], rt[4 * V];
  for (unsigned int j = 0; j < 4 * V; ++j)
    ft[j] = f[j < count ? j : count - 1];
  pow2_mod_v<V>(E, pl, ft, rt);
  for (unsigned int j = 0; j < count; ++j)
    out[j] = rt[j];
}

} // namespace

bool avx2_supported() {
  return cpu_features::avx2_fma();
}

void pow2_mod_avx2(u64 E, const u128 *f, u128 *out, unsigned int count) {
  if (count == 0) return;
  pow2_mod_avx2_from(E, f, out, count, min_bit_length(f, count));
}

void pow2_mod_avx2_from(u64 E, const u128 *f, u128 *out, unsigned int count, int t_min) {
  constexpr unsigned int N = 4 * AVX2_VECTORS;
  if (count == 0) return;
  const plan pl = make_plan(E, t_min);
  unsigned int i = 0;
  for (; i + N <= count; i += N)
    pow2_mod_v<AVX2_VECTORS>(E, pl, f + i, out + i);
  // A short tail (the last of a block's 256 candidates are 64 = 2 * 24 + 16) in the fewest
  // vectors that hold it: fewer vectors run slower per candidate, but by less than what
  // padding a whole group would waste.
  const unsigned int rest = count - i;
  if (rest == 0) return;
  if (rest <= 8) {
    pow2_mod_tail<2>(E, pl, f + i, out + i, rest);
  } else if (rest <= 16) {
    pow2_mod_tail<4>(E, pl, f + i, out + i, rest);
  } else {
    pow2_mod_tail<AVX2_VECTORS>(E, pl, f + i, out + i, rest);
  }
}

} // namespace cpu_form

#else

namespace cpu_form {
bool avx2_supported() {
  return false;
}
void pow2_mod_avx2(u64, const u128 *, u128 *, unsigned int) {}
void pow2_mod_avx2_from(u64, const u128 *, u128 *, unsigned int, int) {}
} // namespace cpu_form

#endif
