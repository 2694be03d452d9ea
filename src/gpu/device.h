// What kernel code includes. Under nvcc the compiler already knows the keywords, built-ins,
// atomics and intrinsics, so this header adds only KAVRIN_DYNAMIC_SHARED and
// kavrin_dynamic_shared_size() (the launch's dynamic shared bytes), and for the host
// side of __host__ __device__ helpers the host definitions of the intrinsics. On the host
// backend it supplies all of them with exact CPU definitions, so that one kernel text runs
// on both. Host code of the cuda build (.cpp files compiled by the ordinary compiler) gets
// the keywords from the toolkit and the intrinsics from here.
#pragma once

#if defined(__CUDACC__)

// The block's dynamic shared memory, sized by the launch. One byte array aliased by a typed
// pointer: declaring `extern __shared__ T name[]` with different T in different kernels of
// one file is a type conflict, the byte array is not.
#define KAVRIN_DYNAMIC_SHARED(type, name)                                                          \
  extern __shared__ __align__(16) unsigned char kavrin_dynamic_shared_area[];                      \
  type *name = reinterpret_cast<type *>(kavrin_dynamic_shared_area)

// Bytes of dynamic shared memory the running launch gave its blocks (the launch's
// shared_bytes), read from the special register; kernels use it to stay inside the area.
__device__ __forceinline__ unsigned int kavrin_dynamic_shared_size() {
#if defined(__CUDA_ARCH__)
  unsigned int bytes;
  asm("mov.u32 %0, %%dynamic_smem_size;" : "=r"(bytes));
  return bytes;
#else
  return 0u; // nvcc's host pass parses device bodies without running them
#endif
}

// The toolkit knows each kernel's static shared memory; only the host backend is told.
#define KAVRIN_STATIC_SHARED(kernel, bytes) static_assert(true)

// Clears bit `bit` of a block's shared bit array of BITS bits (a power of two) when it lies
// inside the array, as atomicAnd_block does, for sieves whose large primes mostly miss it.
// A warp lets only the lanes that hit issue the atomic; the host backend's form (atomics.h)
// updates a word either way, with an empty mask for a miss, since a CPU would mispredict the
// branch on every other prime.
template <unsigned int BITS>
__device__ __forceinline__ void kavrin_clear_bit_block(unsigned int *words, unsigned int bit) {
  static_assert(BITS % 32u == 0u && (BITS & (BITS - 1u)) == 0u, "a power of two of words");
  if (bit < BITS) atomicAnd_block(&words[bit >> 5], ~(1u << (bit & 31u)));
}

// A step of a block whose result its threads read only after the next __syncthreads(), in two
// forms of one result: `share`, which every thread calls for its own part, and `whole`, which
// one thread calls for the whole block. A GPU runs the threads' shares side by side; the host
// backend (builtins.h), whose threads of a block run one after the other on one core, lets
// the first thread do the whole step in the order that suits a CPU.
template <class Share, class Whole>
__device__ __forceinline__ void kavrin_block_step(const Share &share, const Whole &) {
  share();
}

#if !defined(__CUDA_ARCH__)
#include "gpu/host/int_intrinsics.h"
#include "gpu/host/float_intrinsics.h"
#endif

#else

#include "gpu/runtime.h"

#if defined(KAVRIN_BACKEND_HOST)
#include "gpu/host/builtins.h"
#include "gpu/host/atomics.h"
#else
// Host code of the cuda build sees kernel declarations only; the launch bounds belong to the
// definitions, which nvcc compiles.
#ifndef __launch_bounds__
#define __launch_bounds__(...)
#endif
#define KAVRIN_STATIC_SHARED(kernel, bytes) static_assert(true)
#endif

#include "gpu/host/int_intrinsics.h"
#include "gpu/host/float_intrinsics.h"

#endif
