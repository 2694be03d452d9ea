// SegSieve's first step: the segment's 2048 words with the bits of the primes below 256
// cleared (the table in small_primes.h, from the pass's bits to clear in pinfo words 0 ...),
// in two forms of one result. SegSieve runs them through kavrin_block_step (gpu/device.h):
//  - share: thread j of the block's 256 builds the eight words j + 256*m in registers, with
//    neither atomics nor a barrier between threads; consecutive threads own consecutive words
//    (no bank conflicts). What a GPU runs.
//  - whole: one thread sets every word and clears each prime's bits along the segment, about
//    a fifth of the word updates of the shares and no branch per word, for a CPU core that
//    runs the block's threads one after the other anyway.
// Included by the SegSieve unit and by the test that holds both forms against a direct check.
#pragma once

#include "gpu/device.h"
#include "gpusieve/layout.h"
#include "gpusieve/sieve_math.h"
#include "gpusieve/small_primes.h"

namespace gpusieve {

inline constexpr unsigned int SMALL_SHARE_THREADS = ROW_PRIMES;
inline constexpr unsigned int SMALL_SHARE_WORDS = SEGMENT_WORDS / SMALL_SHARE_THREADS; // 8

// Index in the small-prime table of 37, the first prime that hits a 32-bit word at most once.
inline constexpr unsigned int SMALL_FIRST_SPARSE = 7;

__device__ __forceinline__ void sieve_small_primes_share(unsigned int *seg,
                                                         const unsigned int *pinfo,
                                                         unsigned int seg_start, unsigned int tid) {
  unsigned int w[SMALL_SHARE_WORDS];
  for (unsigned int m = 0; m < SMALL_SHARE_WORDS; ++m)
    w[m] = ~0u;
  // Bit 0 of the thread's first word; its later words follow 8192 bits apart.
  const unsigned int base = seg_start + 32u * tid;
  for (unsigned int i = FIRST_SIEVING_INDEX - SMALL_WORD_BASE; i < GPU_SIEVE_SMALL_TABLE; ++i) {
    const unsigned int q = gpu_sieve_small_prime[i];
    const unsigned int step = gpu_sieve_small_step[i];
    const unsigned int r = mod_by_recip_ceil(base, q, gpu_sieve_small_recip[i]);
    const unsigned int t = pinfo[i];
    // Offset of the prime's first bit in the current word, always below q.
    unsigned int off = t >= r ? t - r : t + q - r;
    for (unsigned int m = 0; m < SMALL_SHARE_WORDS; ++m) {
      if (i < SMALL_FIRST_SPARSE) {
        for (unsigned int x = off; x < 32u; x += q)
          w[m] &= ~(1u << x);
      } else {
        // At most one bit: no branch on it (it is taken about 32/q of the time).
        w[m] &= ~(static_cast<unsigned int>(off < 32u) << (off & 31u));
      }
      off = off >= step ? off - step : off + q - step;
    }
  }
  for (unsigned int m = 0; m < SMALL_SHARE_WORDS; ++m)
    seg[tid + SMALL_SHARE_THREADS * m] = w[m];
}

__device__ __forceinline__ void
sieve_small_primes_whole(unsigned int *seg, const unsigned int *pinfo, unsigned int seg_start) {
  for (unsigned int j = 0; j < SEGMENT_WORDS; ++j)
    seg[j] = ~0u;
  for (unsigned int i = FIRST_SIEVING_INDEX - SMALL_WORD_BASE; i < GPU_SIEVE_SMALL_TABLE; ++i) {
    const unsigned int q = gpu_sieve_small_prime[i];
    const unsigned int r = mod_by_recip_ceil(seg_start, q, gpu_sieve_small_recip[i]);
    const unsigned int t = pinfo[i];
    for (unsigned int x = t >= r ? t - r : t + q - r; x < SEGMENT_BITS; x += q)
      seg[x >> 5] &= ~(1u << (x & 31u));
  }
}

} // namespace gpusieve
