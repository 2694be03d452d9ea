// Host backend: checking a launch's configuration and queueing it.
#include <memory>

#include "gpu/host/device_state.h"

namespace kavrin::host {

namespace {

bool valid_configuration(const dim3 &grid, const dim3 &block, size_t shared_bytes) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0) return false;
  if (block.x == 0 || block.y == 0 || block.z == 0) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  if (static_cast<unsigned long long>(block.x) * block.y * block.z > 1024) return false;
  if (grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535) return false;
  // The workers count blocks in 32 bits.
  if (static_cast<unsigned long long>(grid.x) * grid.y * grid.z > 0xffffffffull - 1024)
    return false;
  return shared_bytes <= shared_bytes_per_block;
}

} // namespace

void submit_launch(kernel_call *call, dim3 grid, dim3 block, size_t shared_bytes,
                   cudaStream_t stream) {
  std::unique_ptr<kernel_call> owned(call);
  if (!valid_configuration(grid, block, shared_bytes)) {
    set_last_error(cudaErrorInvalidConfiguration);
    return;
  }
  auto op = std::make_shared<operation>();
  op->kind = operation::kernel;
  op->call = std::move(owned);
  op->grid = grid;
  op->block = block;
  op->shared_bytes = shared_bytes;
  op->blocks = grid.x * grid.y * grid.z;
  device &d = the_device();
  std::lock_guard lock(d.m);
  op->stream = resolve_stream_locked(d, stream);
  if (op->stream == nullptr) {
    set_last_error(cudaErrorInvalidResourceHandle);
    return;
  }
  submit_locked(d, op);
}

} // namespace kavrin::host
