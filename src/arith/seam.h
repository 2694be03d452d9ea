// The arithmetic seam: the one place that chooses the per-candidate arithmetic the kernels
// run and how the candidates of a block map to its threads. Every factoring kernel goes
// through candidate_tester below; nothing else in the kernels or the arithmetic asks which
// backend it is on (the primitives aside, prim.h).
//
// Two forms, one contract. A form has
//   WIDTH                    the candidates it takes per call, its own choice;
//   operand                  the form's own representation of a candidate and a residue, with
//                            load(int96), to_int96(operand) and is_one(operand);
//   residues(p, f, r, n)     for n in 1 .. WIDTH candidates f[0 .. n-1] of one launch, each odd
//                            and inside the kernel's valid range, r[i] = 2^p.exponent mod f[i]
//                            exactly (fully reduced);
//   test<M, Sink>(a, o, n)   the kernels' test of the n candidates of offsets o[0 .. n-1] of
//                            launch a (class modulus M), each factor reported through
//                            Sink::store(a.res, f);
//   prefetch_block(entries)  what it does with a CPU-sieve block's entries before testing.
//  - gpu_form<F> (gpu_form.h): the Barrett forms on 32-bit words (PTX carry chains on the
//    device, their portable twins elsewhere), one candidate per thread. F is the kernel's
//    form (arith::forms, the kernel table's form column).
//  - cpu_form (cpu_form_batch.h): the host's own form, the same for every kernel, 96
//    candidates per call.
// The cuda backend runs gpu_form. The host backend runs cpu_form, or with
// -DKAVRIN_HOST_ARITH=gpu the GPU's own forms one candidate per thread, so that the product's
// launch path is tested with the arithmetic the GPU runs.
//
// Built once for both deliverables: the kernels pass in the class modulus and the result
// buffer's writer (kernels/kernel_define.h). The launchers (kernel_launch.cpp) read the
// launch shape from here (ktab_block_threads, gs_block_threads), and on the cuda backend they
// are host code, which knows no thread built-ins: host code of the cuda build sees the forms
// and the launch shape, kernel code everything.
#pragma once

#include "arith/gpu_form.h"
#include "arith/launch_args.h"
#include "gpu/assert.h"
#include "gpu/device.h"
#include "params.h"

#if defined(KAVRIN_BACKEND_CUDA)
#define KAVRIN_ARITH_RUN_GPU_FORM 1
#if defined(__CUDACC__)
#define KAVRIN_ARITH_DEVICE_CODE 1
#else
#define KAVRIN_ARITH_DEVICE_CODE 0
#endif
#elif defined(KAVRIN_BACKEND_HOST)
#include "arith/cpu_form_batch.h"
#define KAVRIN_ARITH_DEVICE_CODE 1
#if defined(KAVRIN_HOST_ARITH_GPU)
#define KAVRIN_ARITH_RUN_GPU_FORM 1
#else
#define KAVRIN_ARITH_RUN_GPU_FORM 0
#endif
#else
#error "no backend: build with KAVRIN_BACKEND_CUDA or KAVRIN_BACKEND_HOST defined"
#endif

namespace arith {

// The form the kernels of form F run on this build.
#if KAVRIN_ARITH_RUN_GPU_FORM
template <class F> using kernel_form = gpu_form<F>;
#else
template <class F> using kernel_form = cpu_form;
#endif

// The threads of a block of a CPU-sieve launch of a kernel of form F. A block owns
// THREADS_PER_BLOCK ktab entries (the class runs size their grids by it): a form that takes
// one candidate per call has a thread per entry, a batch form one thread that tests the
// entries WIDTH at a time. On the host every CUDA thread of a launch costs its turn on a
// fiber, a call and its own copies of the arguments, whether it tests or not.
template <class F>
inline constexpr unsigned int ktab_block_threads =
    kernel_form<F>::WIDTH == 1 ? THREADS_PER_BLOCK : 1u;

// The threads of a block of a GPU-sieve launch of a kernel of form F: THREADS_PER_BLOCK that
// share the collection of the slice's survivors (kernels/gs_collect.h) with a form that takes
// one candidate per call, one thread that collects them alone and tests them WIDTH at a time
// with a batch form. On the host the shared collection's barriers switch every fiber of the
// block three or four times per round, a cost the one thread has none of.
template <class F>
inline constexpr unsigned int gs_block_threads =
    kernel_form<F>::WIDTH == 1 ? THREADS_PER_BLOCK : 1u;

#if KAVRIN_ARITH_DEVICE_CODE
// The candidates of a launch of a kernel of form F: KStart and StartPower are the launch's
// types (int72 and int144 in 24-bit limbs for a K72 row), ClassModulus spaces its offsets,
// Sink::store(res, f) reports a factor f.
template <class F, unsigned int ClassModulus, class Sink, class KStart, class StartPower>
class candidate_tester {
public:
  using form = kernel_form<F>;
  static constexpr unsigned int WIDTH = form::WIDTH;

  KAVRIN_HD explicit candidate_tester(const launch_args<KStart, StartPower> &args) : args_(args) {}

  // CPU-sieve kernels, launched with KTAB_THREADS threads a block: the block's
  // THREADS_PER_BLOCK ktab entries, thread t testing the WIDTH entries from t * WIDTH on,
  // and again every KTAB_THREADS * WIDTH entries further up to the block's end (one entry
  // per thread on the GPU; with the CPU form the one thread tests 96, 96 and 64).
  static constexpr unsigned int KTAB_THREADS = ktab_block_threads<F>;
  static_assert(KTAB_THREADS >= 1u && (KTAB_THREADS - 1u) * WIDTH < THREADS_PER_BLOCK,
                "every thread of a CPU-sieve block has entries to test");
  __device__ __forceinline__ void ktab(const unsigned int *ktab) const {
    KAVRIN_ASSERT(blockDim.x == KTAB_THREADS);
    const unsigned int *entries = ktab + blockIdx.x * THREADS_PER_BLOCK;
    form::prefetch_block(entries);
    if constexpr (KTAB_THREADS * WIDTH >= THREADS_PER_BLOCK) {
      ktab_batch(entries, threadIdx.x * WIDTH); // one batch per thread
    } else {
      for (unsigned int first = threadIdx.x * WIDTH; first < THREADS_PER_BLOCK;
           first += KTAB_THREADS * WIDTH)
        ktab_batch(entries, first);
    }
  }

  // GPU-sieve kernels, launched with GS_THREADS threads a block: entries 0 .. count - 1 of
  // the block's candidate list, in rounds of WIDTH entries per testing thread (the threads
  // whose index is a multiple of WIDTH: every thread on the GPU; the one thread of a block
  // with the CPU form, which tests them 96 at a time).
  static constexpr unsigned int GS_THREADS = gs_block_threads<F>;
  __device__ __forceinline__ void list(const unsigned int *list, unsigned int count) const {
    if (threadIdx.x % WIDTH != 0u) return;
    const unsigned int round = (blockDim.x + WIDTH - 1u) / WIDTH * WIDTH;
    for (unsigned int i = threadIdx.x; i < count; i += round)
      test(list + i, count - i < WIDTH ? count - i : WIDTH);
  }

  // One candidate in the calling thread.
  __device__ __forceinline__ void one(unsigned int offset) const { test(&offset, 1); }

private:
  // The entries of a block's ktab from `first` on, at most WIDTH of them.
  __device__ __forceinline__ void ktab_batch(const unsigned int *entries,
                                             unsigned int first) const {
    test(entries + first, THREADS_PER_BLOCK - first < WIDTH ? THREADS_PER_BLOCK - first : WIDTH);
  }

  // Candidates offsets[0 .. count - 1], count in 1 .. WIDTH.
  __device__ __forceinline__ void test(const unsigned int *offsets, unsigned int count) const {
    form::template test<ClassModulus, Sink>(args_, offsets, count);
  }

  launch_args<KStart, StartPower> args_;
};
#endif // KAVRIN_ARITH_DEVICE_CODE

} // namespace arith
