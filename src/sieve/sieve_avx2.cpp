// AVX2 forms of the block's inner loops (see sieve_kernels.h), compiled for AVX2 whatever the
// build's target and run only when the CPU has it. The primes of a group go eight at a time:
// their positions, words and masks are computed in one vector each, and the eight clears
// then run as plain stores (a vector has no scatter), which halves the instructions per bit.
#include "sieve/sieve_kernels.h"

#include "cpu/features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cpu_sieve {

std::atomic<bool> sieve_use_avx2{cpu_features::avx2()}; // never on off x86-64

#if defined(__x86_64__)

__attribute__((target("avx2"))) void and_pattern_avx2(uint32_t *block, const uint32_t *pattern,
                                                      uint32_t p, uint32_t j) {
  int w = 0;
  for (; w + 8 <= SIEVE_ALLOC_WORDS; w += 8) {
    __m256i *dst = reinterpret_cast<__m256i *>(block + w);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + j));
    _mm256_storeu_si256(dst, _mm256_and_si256(_mm256_loadu_si256(dst), v));
    j += 8;
    j = j >= p ? j - p : j;
  }
  for (; w < SIEVE_ALLOC_WORDS; ++w) {
    block[w] &= pattern[j];
    j = j + 1 == p ? 0 : j + 1;
  }
}

namespace {

// Clears, for each lane, the bits of mask in word word of the block.
__attribute__((target("avx2"), always_inline)) inline void clear_lanes(uint32_t *block,
                                                                       __m256i word, __m256i mask) {
  alignas(32) uint32_t w[8], m[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(w), word);
  _mm256_store_si256(reinterpret_cast<__m256i *>(m), mask);
  for (int l = 0; l < 8; ++l)
    block[w[l]] &= ~m[l];
}

} // namespace

__attribute__((target("avx2"))) void block_group_avx2(uint32_t *block, int32_t *first, int from,
                                                      int to, int m) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i low5 = _mm256_set1_epi32(31);
  const __m256i size = _mm256_set1_epi32(SIEVE_SIZE);
  const __m256i some_words = _mm256_set1_epi32(4095);
  int i = from;
  for (; i + 8 <= to; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sieve_list + i));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first + i));
    for (int k = 0; k < m; ++k) {
      clear_lanes(block, _mm256_srli_epi32(d, 5),
                  _mm256_sllv_epi32(one, _mm256_and_si256(d, low5)));
      d = _mm256_add_epi32(d, p);
    }
    // The uncertain hit: a miss clears nothing in one of the first 4096 words.
    const __m256i hit = _mm256_cmpgt_epi32(size, d); // positions stay below 2^31
    const __m256i word =
        _mm256_and_si256(_mm256_srli_epi32(d, 5), _mm256_or_si256(hit, some_words));
    clear_lanes(block, word,
                _mm256_and_si256(_mm256_sllv_epi32(one, _mm256_and_si256(d, low5)), hit));
    d = _mm256_sub_epi32(_mm256_add_epi32(d, _mm256_and_si256(p, hit)), size);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(first + i), d);
  }
  sieve_block_group(block, first, i, to, m);
}

#endif

} // namespace cpu_sieve
