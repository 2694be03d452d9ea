// How the threads of a block share its candidates, the one place where this differs
// between the backends. On the device every thread tests one candidate. On the host
// backend the threads of a block run one after another on a CPU core, and the CPU form of
// the arithmetic (cpu_form.h) tests many candidates per call, interleaved and in vector
// lanes; so there the block's first thread tests all of the block's candidates and the
// others have nothing to do. The candidates tested, and the factors reported, are the same.
//
// Test: a functor with operator()(offset) (one candidate) and, on the host backend,
// batch(offsets, count) (any count).
#pragma once

#include "gpu/device.h"
#include "kernels/candidate.h"
#include "kernels/pow_select.h"
#include "params.h"

#if !defined(__CUDACC__)
#include "kernels/cpu_form.h"
#endif

namespace candidate {

// The CPU-sieve kernels: this thread's ktab entry, or on the host its group's entries.
template <class Test>
__device__ __forceinline__ void test_ktab(const unsigned int *ktab, const Test &test) {
  const unsigned int i = blockIdx.x * THREADS_PER_BLOCK + threadIdx.x;
#if defined(__CUDACC__)
  test(ktab[i]);
#else
  if (threadIdx.x == 0u) test.batch(ktab + i, THREADS_PER_BLOCK);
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
  if (threadIdx.x == 0u) test.batch(list, count);
#endif
}

#if !defined(__CUDACC__)
// The exponent E = e0 * 2^n + (exponent mod 2^n) of a launch's start power 2^e0 and n
// exponent bits left, or -1 when the start power is not a single power of two.
inline long long launch_exponent(unsigned int exponent, int e0, int n) {
  if (e0 < 0 || n < 0 || n >= 32) return -1;
  return static_cast<long long>(static_cast<unsigned long long>(e0) << n |
                                (exponent & ((1ull << n) - 1)));
}

// Tests count candidates through the CPU form, in chunks; report(f, r) gets each candidate
// with its residue.
template <class Report>
inline void test_offsets(int96 k_start, unsigned int exponent, unsigned long long E,
                         const unsigned int *offsets, unsigned int count, const Report &report) {
  constexpr unsigned int CHUNK = 96;
  cpu_form::u128 f[CHUNK], r[CHUNK];
  for (unsigned int i = 0; i < count; i += CHUNK) {
    const unsigned int n = count - i < CHUNK ? count - i : CHUNK;
    for (unsigned int j = 0; j < n; ++j)
      f[j] = cpu_form::to128(f_of(k_of(k_start, offsets[i + j]), exponent));
    cpu_form::pow2_mod_batch(E, f, r, n);
    for (unsigned int j = 0; j < n; ++j)
      if (r[j] == 1u) report(cpu_form::from128(f[j]));
  }
}

// batch() of the 32-bit kernels' tests (fields exponent, k_start, exp_bits_left,
// start_power, res): the candidates through the CPU form, or one by one when the start
// power is not one the host makes.
template <class Test>
inline void batch_32(const Test &test, const unsigned int *offsets, unsigned int count) {
  const long long E = launch_exponent(
      test.exponent, modexp::host_form::start_exponent(test.start_power, test.exp_bits_left),
      test.exp_bits_left);
  if (E < 0) {
    for (unsigned int i = 0; i < count; ++i)
      test(offsets[i]);
    return;
  }
  test_offsets(test.k_start, test.exponent, static_cast<unsigned long long>(E), offsets, count,
               [&](int96 f) { store_factor(test.res, f.w2, f.w1, f.w0); });
}

// batch() of kavrin_71's test: the same with 24-bit limbs in and out.
template <class Test>
inline void batch_71(const Test &test, const unsigned int *offsets, unsigned int count) {
  const long long E = launch_exponent(
      test.exponent, modexp::host_form::start_exponent(test.start_power, test.exp_bits_left),
      test.exp_bits_left);
  if (E < 0) {
    for (unsigned int i = 0; i < count; ++i)
      test(offsets[i]);
    return;
  }
  test_offsets(k_of72(test.k_start, 0), test.exponent, static_cast<unsigned long long>(E), offsets,
               count, [&](int96 f96) {
                 const int72 f = modexp::to72(f96);
                 store_factor(test.res, f.w2, f.w1, f.w0);
               });
}
#endif

} // namespace candidate
