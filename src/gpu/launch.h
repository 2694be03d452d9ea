// One way to launch a kernel on both backends:
//   cudaError_t launch(kernel, grid, block, shared_bytes, stream, args...)
// grid and block are dim3 or plain unsigned counts; the arguments are converted to the
// kernel's parameter types and copied, as a CUDA launch does. The result is the launch's own
// status: a launch that cannot be configured is not run, returns its error and leaves it for
// cudaGetLastError. A failure of the kernel while it runs is asynchronous and shows in a
// later query, synchronisation or copy.
//
// cuda backend: cudaLaunchKernel with the kernel's host stub, from nvcc-compiled and
// host-compiled files alike (unlike <<<...>>> it returns the launch's status). host backend:
// the launch is queued on the stream (host/launch_queue.h).
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gpu/runtime.h"

#if defined(KAVRIN_BACKEND_CUDA)

template <class... P, class... A>
inline cudaError_t launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                          cudaStream_t stream, A &&...args) {
  static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
  std::tuple<std::decay_t<P>...> values(std::forward<A>(args)...);
  return std::apply(
      [&](auto &...v) {
        void *pointers[] = {static_cast<void *>(&v)..., nullptr};
        return cudaLaunchKernel(reinterpret_cast<const void *>(kernel), grid, block, pointers,
                                shared_bytes, stream);
      },
      values);
}

#else

#include "gpu/host/launch_queue.h"

template <class... P, class... A>
inline cudaError_t launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                          cudaStream_t stream, A &&...args) {
  static_assert(sizeof...(P) == sizeof...(A), "launch: wrong number of kernel arguments");
  using bound = kavrin::host::bound_kernel<void (*)(P...), std::tuple<std::decay_t<P>...>>;
  return kavrin::host::submit_launch(new bound(kernel, std::forward<A>(args)...),
                                     reinterpret_cast<const void *>(kernel), grid, block,
                                     shared_bytes, stream);
}

#endif
