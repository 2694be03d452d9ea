// The smallest primes hit every few bits, so striding costs them a store per bit. Instead the
// prime's pattern, which repeats every p words (32*p bits), is and'ed onto the block 16 or 32
// bytes at a time from a table that holds p + 7 words of it (the 7 let a vector read run on
// past the period). The tables depend on the prime alone and are built once.
#include "sieve/sieve_kernels.h"

#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace cpu_sieve {

#if defined(__x86_64__)

namespace {

struct prime_pattern {
  uint32_t inverse32; // 1/32 mod p
  std::size_t offset; // of the pattern's first word in words
};

struct pattern_tables {
  std::vector<prime_pattern> by_prime; // indexed by the odd prime's value
  std::vector<uint32_t> words;
};

const pattern_tables &tables() {
  static const pattern_tables t = [] {
    pattern_tables t;
    t.by_prime.resize(PATTERN_PRIME_MAX + 1);
    for (uint32_t p = 3; p <= PATTERN_PRIME_MAX; p += 2) {
      bool prime = true;
      for (uint32_t q = 3; q * q <= p; q += 2)
        prime = prime && p % q != 0;
      if (!prime) continue;
      uint32_t inverse = 1;
      while (32 * inverse % p != 1)
        ++inverse;
      t.by_prime[p] = {inverse, t.words.size()};
      // Word j, bit b: clear when 32*j + b is a multiple of p.
      for (uint32_t j = 0; j < p + 7; ++j) {
        uint32_t w = ~0u;
        for (uint32_t b = 0; b < 32; ++b) {
          if ((32 * j + b) % p == 0) w &= ~(1u << b);
        }
        t.words.push_back(w);
      }
    }
    return t;
  }();
  return t;
}

// Block word w takes pattern word (w - s) mod p, where 32*s = d (mod p) puts the pattern's
// zero on bit d: the index j starts at (p - s) mod p and steps by the vector's words.
void and_pattern_sse2(uint32_t *block, const uint32_t *pat, uint32_t p, uint32_t j) {
  int w = 0;
  for (; w + 4 <= SIEVE_ALLOC_WORDS; w += 4) {
    __m128i *dst = reinterpret_cast<__m128i *>(block + w);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pat + j));
    _mm_storeu_si128(dst, _mm_and_si128(_mm_loadu_si128(dst), v));
    j += 4;
    j = j >= p ? j - p : j;
  }
  for (; w < SIEVE_ALLOC_WORDS; ++w) {
    block[w] &= pat[j];
    j = j + 1 == p ? 0 : j + 1;
  }
}

} // namespace

int pattern_primes_end(int from, int to) {
  int i = from;
  while (i < to && sieve_list[i] <= PATTERN_PRIME_MAX)
    ++i;
  return i;
}

void sieve_pattern_primes(uint32_t *block, int32_t *first, int from, int to) {
  const pattern_tables &t = tables();
  const bool avx2 = sieve_use_avx2.load(std::memory_order_relaxed);
  for (int i = from; i < to; ++i) {
    const uint32_t p = static_cast<uint32_t>(sieve_list[i]);
    const uint32_t d = static_cast<uint32_t>(first[i]);
    const prime_pattern &pp = t.by_prime[p];
    const uint32_t s = d * pp.inverse32 % p; // d < p < 2^8, inverse below p: no overflow
    const uint32_t j = s == 0 ? 0 : p - s;
    if (avx2)
      and_pattern_avx2(block, t.words.data() + pp.offset, p, j);
    else
      and_pattern_sse2(block, t.words.data() + pp.offset, p, j);
    int32_t next = static_cast<int32_t>(d % p) - SIEVE_SIZE % static_cast<int32_t>(p);
    first[i] = next < 0 ? next + static_cast<int32_t>(p) : next;
  }
}

#else

int pattern_primes_end(int from, int) {
  return from; // no vectors: the small primes stride
}

void sieve_pattern_primes(uint32_t *, int32_t *, int, int) {}

#endif

} // namespace cpu_sieve
