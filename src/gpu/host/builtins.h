// Host backend: the CUDA keywords, the built-in index variables, __syncthreads() and the
// block's shared memory. Every CUDA thread of a block runs as a fiber on one worker thread,
// and a worker runs one block at a time, so per-worker (thread_local) storage is per block;
// the scheduler rewrites threadIdx whenever it switches fibers, which makes it per thread.
#pragma once

#include <cstddef>
// libstdc++ spells __attribute__((__noinline__)) in <memory>; it has to be read before the
// __noinline__ keyword below becomes a macro.
#include <memory>

#define __global__
#define __device__
#define __host__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
#define __noinline__ __attribute__((noinline))
#define __launch_bounds__(...)
#if !defined(__GNUC__)
#define __restrict__ __restrict // GCC and Clang know __restrict__ already
#endif
// Static shared variables belong to the block being run: one copy per worker thread.
#define __shared__ static thread_local
#define __align__(n) alignas(n)

// Set by the scheduler: the running fiber's thread, its block, and the launch shape.
extern constinit thread_local uint3 threadIdx;
extern constinit thread_local uint3 blockIdx;
extern constinit thread_local dim3 blockDim;
extern constinit thread_local dim3 gridDim;

inline constexpr int warpSize = 32;

// The dynamic shared area of the block being run (at least the launch's shared_bytes,
// aligned to 16 bytes).
extern constinit thread_local unsigned char *kavrin_host_dynamic_shared;

#define KAVRIN_DYNAMIC_SHARED(type, name)                                                          \
  type *name = reinterpret_cast<type *>(kavrin_host_dynamic_shared)

// The running launch's shared_bytes: how much of the dynamic area a block may use. The area
// itself is larger (it is sized once for the biggest launch), so kernels that must stay
// within their allotment ask this, as a device kernel reads %dynamic_smem_size.
extern constinit thread_local size_t kavrin_host_dynamic_shared_bytes;

inline unsigned int kavrin_dynamic_shared_size() {
  return static_cast<unsigned int>(kavrin_host_dynamic_shared_bytes);
}

// A GPU knows a kernel's static shared memory from its compiled image; the host backend
// is told, beside the kernel's definition: KAVRIN_STATIC_SHARED(kernel, bytes); at
// namespace scope. Launches of the kernel are then held to the GPU's limits for static
// plus dynamic shared memory (see cudaFuncGetAttributes).
bool kavrin_host_register_static_shared(const void *kernel, size_t bytes);
#define KAVRIN_STATIC_SHARED_JOIN2(a, b) a##b
#define KAVRIN_STATIC_SHARED_JOIN(a, b) KAVRIN_STATIC_SHARED_JOIN2(a, b)
#define KAVRIN_STATIC_SHARED(kernel, bytes)                                                        \
  [[maybe_unused]] static const bool KAVRIN_STATIC_SHARED_JOIN(kavrin_static_shared_,              \
                                                               __COUNTER__) =                      \
      kavrin_host_register_static_shared(reinterpret_cast<const void *>(&(kernel)), (bytes))

// Barrier of all live threads of the block: the calling fiber yields until every thread of
// its block that has not returned has reached a barrier.
void kavrin_host_syncthreads();

inline void __syncthreads() {
  kavrin_host_syncthreads();
}

// kavrin_block_step (device.h): the block's first thread does the whole step and the others
// nothing, since they run one after another on this worker anyway. Built to run the GPU's
// forms (-DKAVRIN_HOST_ARITH=gpu), every thread does its share, as on a GPU.
template <class Share, class Whole>
inline void kavrin_block_step([[maybe_unused]] const Share &share,
                              [[maybe_unused]] const Whole &whole) {
#if defined(KAVRIN_HOST_ARITH_GPU)
  share();
#else
  if (threadIdx.x == 0u && threadIdx.y == 0u && threadIdx.z == 0u) whole();
#endif
}

// Ends the launch with a failure: the block stops at once, and the next synchronisation
// reports cudaErrorLaunchFailure.
[[noreturn]] void __trap();
