// One way to launch a kernel on both backends:
//   launch(kernel, grid, block, shared_bytes, stream, args...)
// grid and block are dim3 or plain unsigned counts; the arguments are converted to the
// kernel's parameter types and copied, as a CUDA launch does. A launch that cannot be
// configured is not run and leaves its error for cudaGetLastError.
//
// cuda backend: nvcc-compiled files use <<<...>>>; files compiled by the host compiler
// (the engine launches kernels from .cpp files) go through cudaLaunchKernel with the
// kernel's host stub. host backend: the launch is queued on the stream (host/launch_queue.h).
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gpu/runtime.h"

#if defined(KAVRIN_BACKEND_CUDA)

template <class... P, class... A>
inline void launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                   cudaStream_t stream, A &&...args) {
  static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
#if defined(__CUDACC__)
  kernel<<<grid, block, shared_bytes, stream>>>(std::forward<A>(args)...);
#else
  std::tuple<std::decay_t<P>...> values(std::forward<A>(args)...);
  std::apply(
      [&](auto &...v) {
        void *pointers[] = {static_cast<void *>(&v)..., nullptr};
        cudaLaunchKernel(reinterpret_cast<const void *>(kernel), grid, block, pointers,
                         shared_bytes, stream);
      },
      values);
#endif
}

#else

#include "gpu/host/launch_queue.h"

template <class... P, class... A>
inline void launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                   cudaStream_t stream, A &&...args) {
  static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
  using bound = kavrin::host::bound_kernel<void (*)(P...), std::tuple<std::decay_t<P>...>>;
  kavrin::host::submit_launch(new bound(kernel, std::forward<A>(args)...), grid, block,
                              shared_bytes, stream);
}

#endif
