// Candidate collection of the GPU-sieve ("_gs") kernels. A block owns bits
// blockIdx.x * block_bits ... + block_bits - 1 of the sieve bit array (representation in
// sieve_bits.h). Threads 0..127 each read two words per round of 8192 bits, count their
// survivors into the 512-byte static table, thread 0 forms the prefix sums, and each thread
// appends the positions of its survivors to the list in dynamic shared memory. The whole
// block then tests the list, 256 candidates at a time.
//
// The list never grows past the dynamic area the launch allotted (its size is read at run
// time on both backends): when a round brings more survivors than fit, the ones that fit
// are written and tested, and the round is repeated for the rest. A launch without any
// dynamic area tests every survivor in the thread that read it.
#pragma once

#include "gpu/device.h"
#include "kernels/thread_batch.h"

namespace kgs {

// Test: a functor as thread_batch.h describes, whose operator()(j) tests candidate bit j.
template <class Test>
__device__ __forceinline__ void run_block(const unsigned int *sieve_bits, unsigned int block_bits,
                                          const Test &test) {
  __shared__ unsigned int counts[128];
  KAVRIN_DYNAMIC_SHARED(unsigned int, list);
  const unsigned int tid = threadIdx.x;
  const unsigned int first_bit = blockIdx.x * block_bits;
  const unsigned int first_word = first_bit / 32u;
  const unsigned int words = block_bits / 32u;
  // Entries the launch's dynamic area holds: the list never grows past this.
  const unsigned int cap = kavrin_dynamic_shared_size() / 4u;

  if (cap == 0u) {
    for (unsigned int w = tid; w < words; w += blockDim.x) {
      unsigned int m = sieve_bits[first_word + w];
      while (m != 0u) {
        const unsigned int b = static_cast<unsigned int>(__ffs(static_cast<int>(m)) - 1);
        m &= m - 1u;
        test(first_bit + 32u * w + b);
      }
    }
    return;
  }

  unsigned int fill = 0; // entries in the list, the same in every thread
  for (unsigned int base = 0; base < words; base += 256u) {
    // This thread's two words of the round (zero past the slice).
    unsigned int m0 = 0, m1 = 0;
    const unsigned int w = base + 2u * tid;
    if (tid < 128u) {
      if (w < words) m0 = sieve_bits[first_word + w];
      if (w + 1u < words) m1 = sieve_bits[first_word + w + 1u];
    }
    const bool last_round = base + 256u >= words;
    for (;;) {
      const unsigned int own = static_cast<unsigned int>(__popc(m0) + __popc(m1));
      if (tid < 128u) counts[tid] = own;
      __syncthreads();
      if (tid == 0u) {
        unsigned int sum = 0;
        for (int i = 0; i < 128; ++i) {
          sum += counts[i];
          counts[i] = sum;
        }
      }
      __syncthreads();
      const unsigned int total = counts[127];
      if (tid < 128u) {
        unsigned int pos = fill + counts[tid] - own;
        while (m0 != 0u && pos < cap) {
          const unsigned int b = static_cast<unsigned int>(__ffs(static_cast<int>(m0)) - 1);
          m0 &= m0 - 1u;
          list[pos++] = first_bit + 32u * w + b;
        }
        while (m1 != 0u && pos < cap) {
          const unsigned int b = static_cast<unsigned int>(__ffs(static_cast<int>(m1)) - 1);
          m1 &= m1 - 1u;
          list[pos++] = first_bit + 32u * (w + 1u) + b;
        }
      }
      __syncthreads(); // the list is complete and counts[] is no longer read
      const bool all_fit = total <= cap - fill;
      fill = all_fit ? fill + total : cap;
      if (!all_fit || fill == cap || last_round) {
        kcand::test_list(list, fill, test);
        __syncthreads(); // the list may be refilled
        fill = 0;
      }
      if (all_fit) break;
    }
  }
}

} // namespace kgs
