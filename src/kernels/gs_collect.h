// Candidate collection of the GPU-sieve ("_gs") kernels. A block owns bits
// blockIdx.x * block_bits ... + block_bits - 1 of the sieve bit array (representation in
// sieve_bits.h). The first READER_THREADS threads each read WORDS_PER_READER words per round
// of ROUND_BITS bits, count their survivors into the static table of READER_THREADS words,
// the block forms their prefix sums (below), and each reader appends the positions of its
// survivors to the list in dynamic shared memory. The whole block then tests the list, a
// block's width of candidates at a time.
//
// The list never grows past the dynamic area the launch allotted (its size is read at run
// time on both backends): when a round brings more survivors than fit, the ones that fit
// are written and tested, and the round is repeated for the rest. A launch without any
// dynamic area tests every survivor in the thread that read it.
//
// A block of one thread (run_serial; the host's batch form, arith::gs_block_threads) reads
// the words itself, in order, and builds the same list without a barrier: the list holds the
// slice's survivors in bit order, tested in the same pieces of at most the area's capacity.
#pragma once

#include "gpu/assert.h"
#include "gpu/device.h"
#include "kernels/sieve_bits.h"
#include "params.h"

namespace survivor_collection {

// Half the block reads the sieve words, two adjacent words each, so that one round covers as
// many words as the block has threads.
constexpr unsigned int READER_THREADS = THREADS_PER_BLOCK / 2u;
constexpr unsigned int WORDS_PER_READER = 2u;
constexpr unsigned int WORDS_PER_ROUND = READER_THREADS * WORDS_PER_READER;
constexpr unsigned int ROUND_BITS = WORDS_PER_ROUND * SIEVE_BITS_PER_WORD;
// The per-reader survivor counts are the collection's only static shared memory; it must stay
// inside what the class run reserves beside the dynamic list.
constexpr unsigned int COUNTS_BYTES = READER_THREADS * 4u;
static_assert(COUNTS_BYTES <= GPU_SIEVE_RESERVED_SHARED_BYTES, "static shared memory reserved");
static_assert(WORDS_PER_READER == 2u, "the round below reads two words per reader");
// The prefix sums over the counts: groups of PREFIX_GROUP, one thread per group.
constexpr unsigned int PREFIX_GROUP = 8u;
constexpr unsigned int PREFIX_GROUPS = READER_THREADS / PREFIX_GROUP;
static_assert(READER_THREADS % PREFIX_GROUP == 0u, "whole groups");

// Test: a candidate tester (arith/seam.h) or anything with its one(j), which tests candidate
// bit j in the calling thread, and list(list, count), which the whole block calls to test
// entries 0 .. count - 1 of the list.
template <class Test>
__device__ __forceinline__ void run_block(const unsigned int *sieve_bits, unsigned int block_bits,
                                          const Test &test) {
  __shared__ unsigned int counts[READER_THREADS];
  KAVRIN_DYNAMIC_SHARED(unsigned int, list);
  const unsigned int thread = threadIdx.x;
  const unsigned int first_bit = blockIdx.x * block_bits;
  const unsigned int first_word = first_bit / SIEVE_BITS_PER_WORD;
  const unsigned int words = block_bits / SIEVE_BITS_PER_WORD;
  // Entries the launch's dynamic area holds: the list never grows past this.
  const unsigned int capacity = kavrin_dynamic_shared_size() / 4u;
  KAVRIN_ASSERT(block_bits % SIEVE_BITS_PER_WORD == 0u); // whole words per block
  KAVRIN_ASSERT(blockDim.x >= READER_THREADS);

  if (capacity == 0u) {
    for (unsigned int word = thread; word < words; word += blockDim.x) {
      unsigned int bits = sieve_bits[first_word + word];
      while (bits != 0u) {
        const unsigned int bit = static_cast<unsigned int>(__ffs(static_cast<int>(bits)) - 1);
        bits &= bits - 1u;
        test.one(first_bit + SIEVE_BITS_PER_WORD * word + bit);
      }
    }
    return;
  }

  unsigned int fill = 0; // entries in the list, the same in every thread
  for (unsigned int base = 0; base < words; base += WORDS_PER_ROUND) {
    // This thread's two words of the round (zero past the slice).
    unsigned int bits0 = 0, bits1 = 0;
    const unsigned int word = base + WORDS_PER_READER * thread;
    if (thread < READER_THREADS) {
      if (word < words) bits0 = sieve_bits[first_word + word];
      if (word + 1u < words) bits1 = sieve_bits[first_word + word + 1u];
    }
    const bool last_round = base + WORDS_PER_ROUND >= words;
    for (;;) {
      const unsigned int own = static_cast<unsigned int>(__popc(bits0) + __popc(bits1));
      if (thread < READER_THREADS) counts[thread] = own;
      __syncthreads();
      // Prefix sums in two levels: PREFIX_GROUPS threads each sum PREFIX_GROUP consecutive
      // counts in place, then every thread adds the totals of the groups before its own (the
      // last entry of each group): reads that all threads of a warp share.
      if (thread < PREFIX_GROUPS) {
        unsigned int sum = 0;
        for (unsigned int i = PREFIX_GROUP * thread; i < PREFIX_GROUP * (thread + 1u); ++i) {
          sum += counts[i];
          counts[i] = sum;
        }
      }
      __syncthreads();
      unsigned int total = 0, before = 0;
      for (unsigned int g = 0; g < PREFIX_GROUPS; ++g) {
        const unsigned int group = counts[PREFIX_GROUP * g + PREFIX_GROUP - 1u];
        before += g < thread / PREFIX_GROUP ? group : 0u;
        total += group;
      }
      if (thread < READER_THREADS) {
        unsigned int pos = fill + before + counts[thread] - own;
        while (bits0 != 0u && pos < capacity) {
          const unsigned int bit = static_cast<unsigned int>(__ffs(static_cast<int>(bits0)) - 1);
          bits0 &= bits0 - 1u;
          list[pos++] = first_bit + SIEVE_BITS_PER_WORD * word + bit;
        }
        while (bits1 != 0u && pos < capacity) {
          const unsigned int bit = static_cast<unsigned int>(__ffs(static_cast<int>(bits1)) - 1);
          bits1 &= bits1 - 1u;
          list[pos++] = first_bit + SIEVE_BITS_PER_WORD * (word + 1u) + bit;
        }
      }
      __syncthreads(); // the list is complete and counts[] is no longer read
      const bool all_fit = total <= capacity - fill;
      fill = all_fit ? fill + total : capacity;
      KAVRIN_ASSERT(fill <= capacity);
      if (!all_fit || fill == capacity || last_round) {
        test.list(list, fill);
        __syncthreads(); // the list may be refilled
        fill = 0;
      }
      if (all_fit) break;
    }
  }
}

// The collection of a block of one thread: the slice's words in order, each survivor appended
// to the list, which is tested when it is full and at the end of the slice.
template <class Test>
__device__ __forceinline__ void run_serial(const unsigned int *sieve_bits, unsigned int block_bits,
                                           const Test &test) {
  KAVRIN_DYNAMIC_SHARED(unsigned int, list);
  const unsigned int first_bit = blockIdx.x * block_bits;
  const unsigned int *slice = sieve_bits + first_bit / SIEVE_BITS_PER_WORD;
  const unsigned int words = block_bits / SIEVE_BITS_PER_WORD;
  const unsigned int capacity = kavrin_dynamic_shared_size() / 4u;
  KAVRIN_ASSERT(block_bits % SIEVE_BITS_PER_WORD == 0u);
  KAVRIN_ASSERT(blockDim.x == 1u);

  unsigned int fill = 0; // entries in the list
  for (unsigned int word = 0; word < words; ++word) {
    unsigned int bits = slice[word];
    const unsigned int word_bit = first_bit + SIEVE_BITS_PER_WORD * word;
    if (capacity == 0u) {
      for (; bits != 0u; bits &= bits - 1u)
        test.one(word_bit + static_cast<unsigned int>(__ffs(static_cast<int>(bits)) - 1));
      continue;
    }
    // While a whole word's worth of entries is free, a word's survivors are written without a
    // check each.
    if (capacity - fill < SIEVE_BITS_PER_WORD) {
      for (; bits != 0u; bits &= bits - 1u) {
        if (fill == capacity) {
          test.list(list, fill);
          fill = 0;
        }
        list[fill++] = word_bit + static_cast<unsigned int>(__ffs(static_cast<int>(bits)) - 1);
      }
      continue;
    }
    for (; bits != 0u; bits &= bits - 1u)
      list[fill++] = word_bit + static_cast<unsigned int>(__ffs(static_cast<int>(bits)) - 1);
  }
  if (fill != 0u) test.list(list, fill);
}

// The collection of a block of THREADS threads, the launch shape of the kernel's form
// (arith::gs_block_threads).
template <unsigned int THREADS, class Test>
__device__ __forceinline__ void collect(const unsigned int *sieve_bits, unsigned int block_bits,
                                        const Test &test) {
  static_assert(THREADS == 1u || THREADS == THREADS_PER_BLOCK, "one thread or a whole block");
  if constexpr (THREADS == 1u) {
    run_serial(sieve_bits, block_bits, test);
  } else {
    run_block(sieve_bits, block_bits, test);
  }
}

} // namespace survivor_collection
