// How the threads of a block share its candidates, the one place where this differs
// between the backends. On the device every thread tests one candidate. On the host
// backend the threads of a block run one after another on a CPU core, and one candidate's
// exponentiation is a chain of dependent multiplies that leaves most of the core idle; so
// there one thread in HOST_BATCH tests HOST_BATCH consecutive candidates interleaved
// (host_pow.h) and the others have nothing to do. The candidates tested, and the factors
// reported, are the same.
//
// Test: a functor with operator()(offset) (one candidate) and, on the host backend,
// batch(offsets, count) (count <= HOST_BATCH candidates).
#pragma once

#include "gpu/device.h"
#include "kernels/candidate.h"
#include "kernels/pow_select.h"
#include "params.h"

#define HOST_BATCH 4u

namespace candidate {

// The CPU-sieve kernels: this thread's ktab entry, or on the host its group's entries.
template <class Test>
__device__ __forceinline__ void test_ktab(const unsigned int *ktab, const Test &test) {
  const unsigned int i = blockIdx.x * THREADS_PER_BLOCK + threadIdx.x;
#if defined(__CUDACC__)
  test(ktab[i]);
#else
  static_assert(THREADS_PER_BLOCK % HOST_BATCH == 0, "whole groups per block");
  if (threadIdx.x % HOST_BATCH == 0u) test.batch(ktab + i, HOST_BATCH);
#endif
}

// The GPU-sieve kernels: entries 0 .. count - 1 of the block's candidate list.
template <class Test>
__device__ __forceinline__ void test_list(const unsigned int *list, unsigned int count,
                                          const Test &test) {
#if defined(__CUDACC__)
  for (unsigned int i = threadIdx.x; i < count; i += blockDim.x)
    test(list[i]);
#else
  for (unsigned int i = HOST_BATCH * threadIdx.x; i < count; i += HOST_BATCH * blockDim.x)
    test.batch(list + i, count - i < HOST_BATCH ? count - i : HOST_BATCH);
#endif
}

#if !defined(__CUDACC__)
// batch() of the 32-bit kernels' tests (fields exponent, k_start, exp_bits_left,
// start_power, res): full groups through the interleaved host form, everything else (a
// short tail, a start power the host form does not take) one by one.
template <class Test>
inline void batch_32(const Test &test, const unsigned int *offsets, unsigned int count) {
  const int e0 = modexp::host_form::start_exponent(test.start_power, test.exp_bits_left);
  if (count != HOST_BATCH || e0 < 0) {
    for (unsigned int i = 0; i < count; ++i)
      test(offsets[i]);
    return;
  }
  int96 f[HOST_BATCH], r[HOST_BATCH];
  for (unsigned int i = 0; i < HOST_BATCH; ++i)
    f[i] = f_of(k_of(test.k_start, offsets[i]), test.exponent);
  modexp::host_form::pow2_mod_n<HOST_BATCH>(test.exponent, f, test.exp_bits_left,
                                            static_cast<unsigned int>(e0), r);
  for (unsigned int i = 0; i < HOST_BATCH; ++i)
    if (wide::is_one96(r[i])) store_factor(test.res, f[i].w2, f[i].w1, f[i].w0);
}
#endif

} // namespace candidate
