// Sieving one round of blocks (see block_filler.h): per block the pattern copied, the small
// primes with a fixed mask per start position, the medium ones bit by bit; then the large
// ones over the round. The inner loops use 32-bit arithmetic only.
//
// A prime's last, uncertain hit in a block or round goes without a branch: a miss and's a word
// with all ones instead. That word varies with the position, so that the misses of successive
// primes do not wait on each other's stores.
#include <algorithm>
#include <cstring>

#include "sieve/block_filler.h"
#include "sieve/sieve_kernels.h"

namespace cpu_sieve {

namespace {

// (first - dist_mod) mod p for first and dist_mod in [0, p).
inline int32_t moved_back(int32_t first, int32_t dist_mod, int32_t p) {
  const int32_t d = first - dist_mod;
  return d < 0 ? d + p : d;
}

// Small primes (up to index SIEVE_SPLIT) hit several bits of every word. Bit positions
// d + t*p for t = 0 ... 31 cover all 32 bit offsets, and 32*p bits later the same offset
// recurs p words further on, so each start position clears one fixed mask with a word stride
// of p.
void sieve_small_primes(uint32_t *block, int32_t *first, int from) {
  for (int i = from; i < SIEVE_SPLIT; ++i) {
    const int32_t p = sieve_list[i];
    const int32_t d = first[i];
    for (int t = 0; t < 32; ++t) {
      const int32_t pos = d + t * p;
      const uint32_t mask = bit_clear_mask[pos & 31];
      int32_t w = pos >> 5;
      for (; w < SIEVE_WORDS; w += p)
        block[w] &= mask;
      // The partial last word holds SIEVE_TAIL_BITS valid bits.
      if (w == SIEVE_WORDS && (pos & 31) < SIEVE_TAIL_BITS) block[w] &= mask;
    }
    int32_t next = (d - SIEVE_SIZE) % p;
    if (next < 0) next += p;
    first[i] = next;
  }
}

// Clears bit d of the round when on is 1 (and nothing when 0); d below ROUND_BITS.
inline void clear_round_bit(uint32_t *words, uint32_t d, uint32_t on) {
  const uint32_t b = d / SIEVE_SIZE;
  const uint32_t x = d - b * SIEVE_SIZE;
  words[b * SIEVE_ALLOC_WORDS + (x >> 5)] &= ~(on << (x & 31));
}

// Primes above a block, from a position d < p at the round's start: m = ROUND_BITS / p sure
// hits in the round and perhaps one more (m is 0 for the primes above a round).
void sieve_round_group(uint32_t *words, int32_t *first, int from, int to, int m) {
  for (int i = from; i < to; ++i) {
    const uint32_t p = static_cast<uint32_t>(sieve_list[i]);
    uint32_t d = static_cast<uint32_t>(first[i]);
    for (int k = 0; k < m; ++k) {
      clear_round_bit(words, d, 1);
      d += p;
    }
    const uint32_t hit = d < ROUND_BITS;
    clear_round_bit(words, hit ? d : d & 0xffff, hit);
    first[i] = static_cast<int32_t>(d + (p & (0u - hit)) - ROUND_BITS);
  }
}

// The sieve-list indices from ... to-1 in runs of equal m = reach / p. sieve_list ascends, so a
// run ends at the last prime up to reach / m (with m = 0, at the end).
void make_groups(std::vector<block_filler::group> &groups, int from, int to, int32_t reach) {
  groups.clear();
  for (int i = from; i < to;) {
    const int32_t m = reach / sieve_list[i];
    const int j =
        m == 0 ? to
               : static_cast<int>(std::upper_bound(sieve_list + i, sieve_list + to, reach / m) -
                                  sieve_list);
    groups.push_back({i, j, m});
    i = j;
  }
}

} // namespace

void sieve_block_group(uint32_t *block, int32_t *first, int from, int to, int m) {
  for (int i = from; i < to; ++i) {
    const uint32_t p = static_cast<uint32_t>(sieve_list[i]);
    uint32_t d = static_cast<uint32_t>(first[i]);
    for (int k = 0; k < m; ++k) {
      block[d >> 5] &= ~(1u << (d & 31));
      d += p;
    }
    const uint32_t hit = d < SIEVE_SIZE;
    const uint32_t w = hit ? d >> 5 : (d >> 5) & 4095;
    block[w] &= ~(hit << (d & 31));
    first[i] = static_cast<int32_t>(d + (p & (0u - hit)) - SIEVE_SIZE);
  }
}

void block_filler::start(int32_t *first, int sieve_limit, int64_t skip_bits) {
  first_ = first;
  limit_ = sieve_limit;
  // sieve_list ascends: the primes up to a block, then those above.
  const int large_from = static_cast<int>(
      std::upper_bound(sieve_list + SIEVE_SPLIT, sieve_list + sieve_limit, SIEVE_SIZE) -
      sieve_list);
  stride_from_ = pattern_primes_end(FIRST_SIEVED, SIEVE_SPLIT);
  make_groups(block_groups_, SIEVE_SPLIT, large_from, SIEVE_SIZE);
  make_groups(round_groups_, large_from, sieve_limit, static_cast<int32_t>(ROUND_BITS));

  skips_ = skip_bits != 0;
  if (skips_) {
    if (!skip_step_) skip_step_ = std::make_unique<int32_t[]>(SIEVE_PRIMES_MAX);
    for (int i = FIRST_SIEVED; i < sieve_limit; ++i)
      skip_step_[i] = static_cast<int32_t>(skip_bits % sieve_list[i]);
  }
}

void block_filler::fill_round(uint32_t *words) {
#if defined(__x86_64__)
  auto *const block_group =
      sieve_use_avx2.load(std::memory_order_relaxed) ? block_group_avx2 : sieve_block_group;
#else
  auto *const block_group = sieve_block_group;
#endif
  for (int b = 0; b < ROUND_BLOCKS; ++b) {
    uint32_t *block = words + b * SIEVE_ALLOC_WORDS;
    std::memcpy(block, sieve_pattern, SIEVE_BYTES);
    sieve_pattern_primes(block, first_, FIRST_SIEVED, stride_from_);
    sieve_small_primes(block, first_, stride_from_);
    for (const group &g : block_groups_)
      block_group(block, first_, g.from, g.to, g.m);
  }
  for (const group &g : round_groups_)
    sieve_round_group(words, first_, g.from, g.to, g.m);
  if (skips_) {
    for (int i = FIRST_SIEVED; i < limit_; ++i)
      first_[i] = moved_back(first_[i], skip_step_[i], sieve_list[i]);
  }
}

} // namespace cpu_sieve
