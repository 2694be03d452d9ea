// SegSieve: block b sieves the 65536 bits of segment b in an 8 KiB shared array, then writes
// them to the bit array (1 = survivor, kernels/sieve_bits.h).
//  1. Primes below 256, from the table in code (small_sieve.h): on a GPU thread j builds the
//     eight words j + 256*m of the segment in registers, on the host one thread the whole
//     segment.
//  2. Row primes, one column per thread, rows in table order: each prime clears its bits
//     with a block-scoped atomicAnd (the segment is the block's own shared memory), since the
//     bits of different primes share words. On the host one thread walks the rows in turn,
//     bands 3 to 5 eight columns at a time with AVX2 where the processor has it
//     (seg_sieve_avx2.cpp).
// The row records are located from `rows` alone, walking the bands of layout.h; packed words
// are decoded against the base row of their sub-group, kept in registers.
#include "gpu/assert.h"
#include "gpusieve/layout.h"
#include "gpusieve/seg_sieve_avx2.h"
#include "gpusieve/sieve_kernels.h"
#include "gpusieve/sieve_math.h"
#include "gpusieve/small_sieve.h"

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
  gpusieve::sieve_bands(rec, rows, [&](auto band, const unsigned int *r, unsigned int g) {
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
  if (seg_sieve_bands_avx2(seg, rec, rows, seg_start)) return; // AVX2 lanes, switched on
  gpusieve::sieve_bands(rec, rows, [&](auto band, const unsigned int *r, unsigned int g) {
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
