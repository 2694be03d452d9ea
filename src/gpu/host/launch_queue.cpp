// Host backend: checking a launch's configuration against the GPU's limits and queueing it.
#include <memory>

#include "gpu/host/device_state.h"
#include "gpu/host/faults.h"

namespace kavrin::host {

namespace {

bool valid_shape(const dim3 &grid, const dim3 &block) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0) return false;
  if (block.x == 0 || block.y == 0 || block.z == 0) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  if (static_cast<unsigned long long>(block.x) * block.y * block.z > 1024) return false;
  if (grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535) return false;
  // The workers count blocks in 32 bits.
  return static_cast<unsigned long long>(grid.x) * grid.y * grid.z <= 0xffffffffull - 1024;
}

} // namespace

cudaError_t submit_launch(kernel_call *call, const void *kernel, dim3 grid, dim3 block,
                          size_t shared_bytes, cudaStream_t stream) {
  std::unique_ptr<kernel_call> owned(call);
  device &d = the_device();
  if (const cudaError_t e = sticky_error(d); e != cudaSuccess) return fail(e);
  // As on a GPU: the dynamic part may not exceed the kernel's maximum, which is 48 KiB less
  // its static data unless the kernel opted in to more.
  const kernel_shared_limits limits = shared_limits_of(kernel);
  if (!valid_shape(grid, block) || shared_bytes > limits.max_dynamic_bytes ||
      limits.static_bytes + shared_bytes > shared_bytes_per_block_optin) {
    return fail(cudaErrorInvalidConfiguration);
  }
  auto op = std::make_shared<operation>();
  op->kind = operation::kernel;
  op->call = std::move(owned);
  op->grid = grid;
  op->block = block;
  op->shared_bytes = shared_bytes;
  op->blocks = grid.x * grid.y * grid.z;
  std::lock_guard lock(d.m);
  op->stream = resolve_stream_locked(d, stream);
  if (op->stream == nullptr) return fail(cudaErrorInvalidResourceHandle);
  op->faults = injected_launch_fault();
  submit_locked(d, op);
  return cudaSuccess;
}

} // namespace kavrin::host
