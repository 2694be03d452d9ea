// Host backend: a kernel launch as the worker pool sees it. The launch helper binds the
// kernel to a copy of its arguments; every CUDA thread of the grid then calls run_thread
// with the built-in indices set for it.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "gpu/runtime.h"

namespace kavrin::host {

struct kernel_call {
  void (*run_thread)(const kernel_call *self);
  virtual ~kernel_call() = default;
};

template <class Kernel, class Args> struct bound_kernel final : kernel_call {
  Kernel kernel;
  Args args;

  template <class... A>
  explicit bound_kernel(Kernel k, A &&...a) : kernel(k), args(std::forward<A>(a)...) {
    run_thread = &call;
  }

  // Each thread gets its own copies of the parameters, as on the GPU.
  static void call(const kernel_call *self) {
    const auto *b = static_cast<const bound_kernel *>(self);
    std::apply(b->kernel, b->args);
  }
};

// Validates the configuration and queues the launch on the stream; takes ownership of call.
// `kernel` identifies the kernel for its shared memory limits. An invalid configuration (no
// blocks or threads, more than 1024 threads a block, grid dimensions beyond the GPU's,
// dynamic shared memory beyond what the kernel may ask for) or stream, or a sticky device
// error, is returned, left for cudaGetLastError, and nothing runs.
cudaError_t submit_launch(kernel_call *call, const void *kernel, dim3 grid, dim3 block,
                          size_t shared_bytes, cudaStream_t stream);

} // namespace kavrin::host
