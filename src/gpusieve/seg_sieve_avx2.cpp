// The AVX2 form of SegSieve's row primes of bands 3 to 5 for the host backend (see
// seg_sieve_avx2.h): the one-thread form of seg_sieve.cu (sieve_group_whole) with eight
// columns per step. The columns are independent, so lanes of columns decode their primes and
// reciprocals and clear their bits side by side; each lane's remainder and bit follow
// clear_prime<ROUND_RECIP, true> of seg_sieve.cu. Compiled for AVX2 whatever the build's
// target, run only when the switch is on.
#include "gpusieve/seg_sieve_avx2.h"

#include "cpu/features.h"
#include "gpusieve/layout.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

std::atomic<bool> seg_sieve_use_avx2{cpu_features::avx2()};

#if defined(__x86_64__)

namespace {

constexpr unsigned int kThreads = gpusieve::ROW_PRIMES; // the columns of a row

#define SEG_AVX2_FN __attribute__((target("avx2"), always_inline)) inline

// The high words of n * rc for eight lanes of rc.
SEG_AVX2_FN __m256i mul_hi_lanes(__m256i rc, __m256i n) {
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(rc, n), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(rc, 32), n);
  return _mm256_blend_epi32(even, odd, 0xaa);
}

// n mod p for eight lanes, as mod_by_recip_round or mod_by_recip_ceil.
template <bool ROUND_RECIP> SEG_AVX2_FN __m256i remainder_lanes(__m256i n, __m256i p, __m256i rc) {
  const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(mul_hi_lanes(rc, n), p));
  if constexpr (ROUND_RECIP) {
    return _mm256_min_epu32(r, _mm256_sub_epi32(r, p)); // r >= p: r - p, the smaller unsigned
  } else {
    return _mm256_add_epi32(r, _mm256_and_si256(_mm256_srai_epi32(r, 31), p)); // r < 0: r + p
  }
}

// clear_prime<ROUND_RECIP, true> for eight primes (p > 65536: a bit at most each). A miss ands
// some word of the segment with all ones, as the scalar form does.
template <bool ROUND_RECIP>
SEG_AVX2_FN void clear_one_hit_lanes(unsigned int *seg, __m256i n, __m256i p, __m256i rc,
                                     __m256i t) {
  const __m256i r = remainder_lanes<ROUND_RECIP>(n, p, rc);
  // x = t - r mod p: t - r, or t - r + p where t - r wrapped (then the smaller unsigned).
  const __m256i d = _mm256_sub_epi32(t, r);
  const __m256i x = _mm256_min_epu32(d, _mm256_add_epi32(d, p));
  const __m256i hit = _mm256_cmpeq_epi32(_mm256_srli_epi32(x, 16), _mm256_setzero_si256());
  const __m256i word =
      _mm256_and_si256(_mm256_srli_epi32(x, 5), _mm256_set1_epi32(gpusieve::SEGMENT_WORDS - 1));
  const __m256i bit = _mm256_and_si256(
      _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_and_si256(x, _mm256_set1_epi32(31))), hit);
  alignas(32) unsigned int w[8], b[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(w), word);
  _mm256_store_si256(reinterpret_cast<__m256i *>(b), bit);
  for (int l = 0; l < 8; ++l)
    seg[w[l]] &= ~b[l];
}

SEG_AVX2_FN __m256i load8(const unsigned int *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// sieve_group_whole of seg_sieve.cu with eight columns per step.
template <unsigned int SHIFT, unsigned int SUB, bool ROUND_RECIP>
__attribute__((target("avx2"))) const unsigned int *
sieve_group_whole_avx2(unsigned int *seg, const unsigned int *rec, unsigned int g,
                       unsigned int seg_start) {
  static_assert(kThreads % 8 == 0, "whole vectors of columns");
  if (g == 0) return rec;
  const __m256i n = _mm256_set1_epi32(static_cast<int>(seg_start));
  alignas(32) unsigned int last_p[kThreads], last_rc[kThreads];
  for (unsigned int col = 0; col < kThreads; col += 8) {
    const __m256i p = load8(rec + 512 + col), rc = load8(rec + 256 + col);
    clear_one_hit_lanes<ROUND_RECIP>(seg, n, p, rc, load8(rec + col));
    _mm256_store_si256(reinterpret_cast<__m256i *>(last_p + col), p);
    _mm256_store_si256(reinterpret_cast<__m256i *>(last_rc + col), rc);
  }
  rec += gpusieve::FULL_RECORD;
  const __m256i bit_mask = _mm256_set1_epi32((1 << SHIFT) - 1);
  const __m256i code_p = _mm256_set1_epi32(127);
  for (unsigned int j = 1; j < g; j += SUB) {
    for (unsigned int col = 0; col < kThreads; col += 8) {
      const __m256i base_p = _mm256_load_si256(reinterpret_cast<const __m256i *>(last_p + col));
      const __m256i base_rc = _mm256_load_si256(reinterpret_cast<const __m256i *>(last_rc + col));
      __m256i p = base_p, rc = base_rc;
      const unsigned int *row = rec + col;
      for (unsigned int u = 0; u < SUB; ++u) {
        const __m256i word = load8(row);
        const __m256i code = _mm256_srli_epi32(word, SHIFT);
        p = _mm256_add_epi32(base_p, _mm256_slli_epi32(_mm256_and_si256(code, code_p), 1));
        rc = _mm256_sub_epi32(base_rc, _mm256_srli_epi32(code, 7));
        clear_one_hit_lanes<ROUND_RECIP>(seg, n, p, rc, _mm256_and_si256(word, bit_mask));
        row += gpusieve::PACKED_ROW;
      }
      _mm256_store_si256(reinterpret_cast<__m256i *>(last_p + col), p);
      _mm256_store_si256(reinterpret_cast<__m256i *>(last_rc + col), rc);
    }
    rec += SUB * gpusieve::PACKED_ROW;
  }
  return rec;
}

} // namespace

__attribute__((target("avx2"))) void seg_sieve_remainders_avx2(unsigned int n,
                                                               const unsigned int *p,
                                                               const unsigned int *rc, bool round,
                                                               unsigned int *r) {
  const __m256i nv = _mm256_set1_epi32(static_cast<int>(n));
  const __m256i pv = load8(p), rcv = load8(rc);
  const __m256i rv =
      round ? remainder_lanes<true>(nv, pv, rcv) : remainder_lanes<false>(nv, pv, rcv);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(r), rv);
}

bool seg_sieve_bands_avx2(unsigned int *seg, const unsigned int *rec, unsigned int rows,
                          unsigned int seg_start) {
  if (!seg_sieve_use_avx2.load(std::memory_order_relaxed)) return false;
  gpusieve::sieve_bands(rec, rows, [&](auto band, const unsigned int *r, unsigned int g) {
    constexpr gpusieve::gpu_sieve_band b = decltype(band)::value;
    return sieve_group_whole_avx2<b.shift, b.sub_rows, b.float_recip>(seg, r, g, seg_start);
  });
  return true;
}

#else

bool seg_sieve_bands_avx2(unsigned int *, const unsigned int *, unsigned int, unsigned int) {
  return false;
}

#endif
