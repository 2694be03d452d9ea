// Sieves the blocks of a class in rounds of ROUND_BLOCKS consecutive blocks: each block of the
// round gets the class's pattern, the small primes and the primes up to a block while it sits
// in L1; then the primes above a block, which hit a block at most once and many blocks not at
// all, run once over the whole round. Every loop over primes runs in groups of primes with
// the same number of sure hits, so that its branches are predictable. One filler per thread;
// the caller's thread's works on k_init.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sieve/sieve_state.h"

namespace cpu_sieve {

// The first sieve-list index sieved per block: the class primes are never needed, and the
// next four are in the class's pattern.
constexpr int FIRST_SIEVED = SIEVE_CLASS_PRIMES + 4;

// Blocks per round; the sieve threads' chunks are rounds.
constexpr int ROUND_BLOCKS = 4;
constexpr int64_t ROUND_BITS = int64_t{ROUND_BLOCKS} * SIEVE_SIZE;
// Words of a round: its blocks one after the other, each SIEVE_ALLOC_WORDS words.
constexpr int ROUND_WORDS = ROUND_BLOCKS * SIEVE_ALLOC_WORDS;

class block_filler {
public:
  // Starts at the block whose first positions are in first[] (entries as k_init: below the
  // prime), with the class's first sieve_limit primes of sieve_list. After each round the
  // positions move on by skip_bits (the blocks other threads sieve) beyond the round itself.
  // first[] belongs to the filler until the next start.
  void start(int32_t *first, int sieve_limit, int64_t skip_bits);

  // Sieves the next round into words (ROUND_WORDS).
  void fill_round(uint32_t *words);

  // Sieve-list indices from ... to-1, whose primes all hit a block (or a round) m times for
  // sure and perhaps once more.
  struct group {
    int from, to, m;
  };

private:
  int32_t *first_ = nullptr;
  int limit_ = 0;
  int stride_from_ = 0;             // first sieve-list index of the small primes that stride
  std::vector<group> block_groups_; // SIEVE_SPLIT up to SIEVE_SIZE: m = SIEVE_SIZE / p
  std::vector<group> round_groups_; // above SIEVE_SIZE: m = ROUND_BITS / p
  // For every prime: skip_bits mod p, by which its position moves back after a round; none
  // without skipped blocks.
  std::unique_ptr<int32_t[]> skip_step_;
  bool skips_ = false;
};

} // namespace cpu_sieve
