// SegSieve: block b sieves the 65536 bits of segment b in an 8 KiB shared array, then writes
// them to the bit array (1 = survivor, kernels/sieve_bits.h).
//  1. Primes below 256, from the table in code (small_sieve.h): on a GPU thread j builds the
//     eight words j + 256*m of the segment in registers, on the host one thread the whole
//     segment.
//  2. Row primes, one column per thread, rows in table order: each prime clears its bits
//     with a block-scoped atomicAnd (the segment is the block's own shared memory), since the
//     bits of different primes share words. On the host one thread walks the rows in turn.
// The row records are located from `rows` alone, walking the bands of layout.h; packed words
// are decoded against the base row of their sub-group, kept in registers.
#include "gpu/assert.h"
#include "gpusieve/layout.h"
#include "gpusieve/sieve_kernels.h"
#include "gpusieve/sieve_math.h"
#include "gpusieve/small_sieve.h"

#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
#include <immintrin.h>

bool seg_sieve_use_avx2 = __builtin_cpu_supports("avx2");
#endif

namespace {

constexpr unsigned int kThreads = gpusieve::ROW_PRIMES;
constexpr unsigned int kWordsPerThread = gpusieve::SEGMENT_WORDS / kThreads; // 8
static_assert(kThreads == gpusieve::SMALL_SHARE_THREADS, "the small primes' shares");

// Clears every bit x of the segment with seg_start + x = t (mod p), t < p, from the
// reciprocal of the record's form. ONE_HIT: p > 65536, so at most one bit.
template <bool ROUND_RECIP, bool ONE_HIT>
__device__ __forceinline__ void clear_prime(unsigned int *seg, unsigned int seg_start,
                                            unsigned int p, unsigned int rc, unsigned int t) {
  const unsigned int r = ROUND_RECIP ? gpusieve::mod_by_recip_round(seg_start, p, rc)
                                     : gpusieve::mod_by_recip_ceil(seg_start, p, rc);
  KAVRIN_ASSERT(t < p && r < p); // the record's bit to clear, the segment start's residue
  unsigned int x = t >= r ? t - r : t + p - r;
  if constexpr (ONE_HIT) {
    kavrin_clear_bit_block<gpusieve::SEGMENT_BITS>(seg, x);
  } else {
    for (; x < gpusieve::SEGMENT_BITS; x += p)
      atomicAnd_block(&seg[x >> 5], ~(1u << (x & 31u)));
  }
}

// A group of bands 3 to 5: the head's full record, then g - 1 packed rows in sub-groups of
// SUB rows that share the row before them as base. Returns the record after the group. Every
// prime from band 3 on is above 65536 (the first is 67391), so it hits a segment once at most.
template <unsigned int SHIFT, unsigned int SUB, bool ROUND_RECIP>
__device__ __forceinline__ const unsigned int *
sieve_group(unsigned int *seg, const unsigned int *rec, unsigned int g, unsigned int seg_start,
            unsigned int col) {
  if (g == 0) return rec;
  unsigned int p = rec[512 + col];
  unsigned int rc = rec[256 + col];
  clear_prime<ROUND_RECIP, true>(seg, seg_start, p, rc, rec[col]);
  rec += gpusieve::FULL_RECORD;
  const unsigned int bit_mask = (1u << SHIFT) - 1u;
  for (unsigned int j = 1; j < g; j += SUB) {
    const unsigned int base_p = p, base_rc = rc;
    for (unsigned int u = 0; u < SUB; ++u) {
      const unsigned int word = rec[col];
      const unsigned int code = word >> SHIFT;
      p = base_p + 2u * (code & 127u);
      rc = base_rc - (code >> 7);
      clear_prime<ROUND_RECIP, true>(seg, seg_start, p, rc, word & bit_mask);
      rec += gpusieve::PACKED_ROW;
    }
  }
  return rec;
}

// Band N (3, 4 or 5) of layout.h as a type, so that a band's constants can be template
// arguments inside a generic lambda.
template <int N> struct band_tag {
  static constexpr gpusieve::gpu_sieve_band value = N == 3   ? gpusieve::BAND3
                                                    : N == 4 ? gpusieve::BAND4
                                                             : gpusieve::BAND5;
};

// Bands 3 to 5 in table order from their first record rec on: group(band_tag<N>{}, rec, g)
// sieves the band's group of g rows and returns the record after it.
template <class Group>
__device__ __forceinline__ void sieve_bands(const unsigned int *rec, unsigned int rows,
                                            Group group) {
  const auto rows_of = [rows](auto band) {
    constexpr gpusieve::gpu_sieve_band b = decltype(band)::value;
    return gpusieve::band_rows(b.first_row, b.end_row, rows);
  };
  rec = group(band_tag<3>{}, rec, rows_of(band_tag<3>{}));
  rec = group(band_tag<4>{}, rec, rows_of(band_tag<4>{}));
  group(band_tag<5>{}, rec, rows_of(band_tag<5>{}));
}

__device__ __forceinline__ void sieve_row_primes(unsigned int *seg, const unsigned int *pinfo,
                                                 unsigned int rows, unsigned int seg_start,
                                                 unsigned int col) {
  const unsigned int *rec = pinfo + gpusieve::RESERVED_WORDS;
  const unsigned int short_rows = rows < gpusieve::BAND1_ROWS ? rows : gpusieve::BAND1_ROWS;
  for (unsigned int r = 0; r < short_rows; ++r) {
    const unsigned int word = rec[col];
    clear_prime<false, false>(seg, seg_start, word >> 16, rec[256 + col], word & 0xffffu);
    rec += gpusieve::SHORT_RECORD;
  }
  if (rows > gpusieve::BAND2_ROW) {
    clear_prime<false, false>(seg, seg_start, rec[512 + col], rec[256 + col], rec[col]);
    rec += gpusieve::FULL_RECORD;
  }
  sieve_bands(rec, rows, [&](auto band, const unsigned int *r, unsigned int g) {
    constexpr gpusieve::gpu_sieve_band b = decltype(band)::value;
    return sieve_group<b.shift, b.sub_rows, b.float_recip>(seg, r, g, seg_start, col);
  });
}

// The row primes in one thread for the whole block (kavrin_block_step): the same records and
// the same decoding, walked row by row with every column of a row in turn, so that a CPU core
// reads the records in order instead of one word of each row per column.
template <unsigned int SHIFT, unsigned int SUB, bool ROUND_RECIP>
__device__ __forceinline__ const unsigned int *
sieve_group_whole(unsigned int *seg, const unsigned int *rec, unsigned int g,
                  unsigned int seg_start) {
  if (g == 0) return rec;
  // Each column's last decoded prime and reciprocal: the base of its next sub-group.
  unsigned int last_p[kThreads], last_rc[kThreads];
  for (unsigned int col = 0; col < kThreads; ++col) {
    last_p[col] = rec[512 + col];
    last_rc[col] = rec[256 + col];
    clear_prime<ROUND_RECIP, true>(seg, seg_start, last_p[col], last_rc[col], rec[col]);
  }
  rec += gpusieve::FULL_RECORD;
  const unsigned int bit_mask = (1u << SHIFT) - 1u;
  for (unsigned int j = 1; j < g; j += SUB) {
    const unsigned int *sub = rec;
    for (unsigned int col = 0; col < kThreads; ++col) {
      const unsigned int base_p = last_p[col], base_rc = last_rc[col];
      const unsigned int *row = sub;
      for (unsigned int u = 0; u < SUB; ++u) {
        const unsigned int word = row[col];
        const unsigned int code = word >> SHIFT;
        last_p[col] = base_p + 2u * (code & 127u);
        last_rc[col] = base_rc - (code >> 7);
        clear_prime<ROUND_RECIP, true>(seg, seg_start, last_p[col], last_rc[col], word & bit_mask);
        row += gpusieve::PACKED_ROW;
      }
    }
    rec += SUB * gpusieve::PACKED_ROW;
  }
  return rec;
}

#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
#define KAVRIN_SEG_SIEVE_AVX2 1

#define SEG_AVX2_FN __attribute__((target("avx2"), always_inline)) inline

// The high words of n * rc for eight lanes of rc.
SEG_AVX2_FN __m256i mul_hi_lanes(__m256i rc, __m256i n) {
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(rc, n), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(rc, 32), n);
  return _mm256_blend_epi32(even, odd, 0xaa);
}

// clear_prime<ROUND_RECIP, true> for eight primes (p > 65536: a bit at most each). A miss ands
// some word of the segment with all ones, as the scalar form does.
// n mod p for eight lanes, as mod_by_recip_round or mod_by_recip_ceil.
template <bool ROUND_RECIP> SEG_AVX2_FN __m256i remainder_lanes(__m256i n, __m256i p, __m256i rc) {
  const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(mul_hi_lanes(rc, n), p));
  if constexpr (ROUND_RECIP) {
    return _mm256_min_epu32(r, _mm256_sub_epi32(r, p)); // r >= p: r - p, the smaller unsigned
  } else {
    return _mm256_add_epi32(r, _mm256_and_si256(_mm256_srai_epi32(r, 31), p)); // r < 0: r + p
  }
}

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

// sieve_group_whole with eight columns per step: the columns are independent, so lanes of
// columns decode and clear side by side.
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

namespace {

#endif

__device__ __forceinline__ void sieve_row_primes_whole(unsigned int *seg, const unsigned int *pinfo,
                                                       unsigned int rows, unsigned int seg_start) {
  const unsigned int *rec = pinfo + gpusieve::RESERVED_WORDS;
  const unsigned int short_rows = rows < gpusieve::BAND1_ROWS ? rows : gpusieve::BAND1_ROWS;
  for (unsigned int r = 0; r < short_rows; ++r) {
    for (unsigned int col = 0; col < kThreads; ++col) {
      const unsigned int word = rec[col];
      clear_prime<false, false>(seg, seg_start, word >> 16, rec[256 + col], word & 0xffffu);
    }
    rec += gpusieve::SHORT_RECORD;
  }
  if (rows > gpusieve::BAND2_ROW) {
    for (unsigned int col = 0; col < kThreads; ++col)
      clear_prime<false, false>(seg, seg_start, rec[512 + col], rec[256 + col], rec[col]);
    rec += gpusieve::FULL_RECORD;
  }
#if defined(KAVRIN_SEG_SIEVE_AVX2)
  if (seg_sieve_use_avx2) {
    sieve_bands(rec, rows, [&](auto band, const unsigned int *r, unsigned int g) {
      constexpr gpusieve::gpu_sieve_band b = decltype(band)::value;
      return sieve_group_whole_avx2<b.shift, b.sub_rows, b.float_recip>(seg, r, g, seg_start);
    });
    return;
  }
#endif
  sieve_bands(rec, rows, [&](auto band, const unsigned int *r, unsigned int g) {
    constexpr gpusieve::gpu_sieve_band b = decltype(band)::value;
    return sieve_group_whole<b.shift, b.sub_rows, b.float_recip>(seg, r, g, seg_start);
  });
}

} // namespace

__global__ void __launch_bounds__(256)
    SegSieve(unsigned char *bit_array, unsigned char *pinfo, unsigned int rows) {
  __shared__ unsigned int seg[gpusieve::SEGMENT_WORDS];
  const unsigned int *info = reinterpret_cast<const unsigned int *>(pinfo);
  const unsigned int tid = threadIdx.x;
  const unsigned int seg_start = blockIdx.x * gpusieve::SEGMENT_BITS;
  KAVRIN_ASSERT(blockDim.x == kThreads); // each thread owns kWordsPerThread words

  kavrin_block_step([&] { gpusieve::sieve_small_primes_share(seg, info, seg_start, tid); },
                    [&] { gpusieve::sieve_small_primes_whole(seg, info, seg_start); });
  __syncthreads();
  kavrin_block_step([&] { sieve_row_primes(seg, info, rows, seg_start, tid); },
                    [&] { sieve_row_primes_whole(seg, info, rows, seg_start); });
  __syncthreads();

  unsigned int *out =
      reinterpret_cast<unsigned int *>(bit_array) + blockIdx.x * gpusieve::SEGMENT_WORDS;
  for (unsigned int m = 0; m < kWordsPerThread; ++m)
    out[tid + kThreads * m] = seg[tid + kThreads * m];
}
