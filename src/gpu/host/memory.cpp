// Host backend: pinned and device memory are ordinary aligned memory; copies and fills go
// through the stream queues so that they keep their order with launches. A synchronous
// copy or fill is a default-stream operation that the calling thread performs itself once
// everything before it is done. After a device fault every call reports it and copies
// nothing.
#include <cstdlib>
#include <memory>

#include "gpu/host/device_state.h"
#include "gpu/host/faults.h"

using kavrin::host::device;
using kavrin::host::fail;
using kavrin::host::op_ptr;
using kavrin::host::operation;
using kavrin::host::the_device;

namespace {

// Device allocations are aligned like the GPU's (256 bytes), which also suits any vector
// type the kernels might load.
constexpr size_t allocation_alignment = 256;

cudaError_t check_device() {
  const cudaError_t e = kavrin::host::sticky_error(the_device());
  return e == cudaSuccess ? e : fail(e);
}

cudaError_t allocate(void **ptr, size_t size) {
  if (const cudaError_t e = check_device(); e != cudaSuccess) return e;
  if (ptr == nullptr) return fail(cudaErrorInvalidValue);
  const size_t rounded =
      (size + allocation_alignment - 1) / allocation_alignment * allocation_alignment;
  if (rounded < size) return fail(cudaErrorMemoryAllocation);
  *ptr = std::aligned_alloc(allocation_alignment, rounded == 0 ? allocation_alignment : rounded);
  if (*ptr == nullptr) return fail(cudaErrorMemoryAllocation);
  return cudaSuccess;
}

op_ptr make_transfer(operation::kind_t kind, void *dst, const void *src, size_t count, int value) {
  auto op = std::make_shared<operation>();
  op->kind = kind;
  op->dst = dst;
  op->src = src;
  op->count = count;
  op->value = value;
  return op;
}

cudaError_t enqueue(const op_ptr &op, cudaStream_t stream) {
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = kavrin::host::sticky_error(d); e != cudaSuccess) return fail(e);
  op->stream = kavrin::host::resolve_stream_locked(d, stream);
  if (op->stream == nullptr) return fail(cudaErrorInvalidResourceHandle);
  if (op->kind == operation::copy) op->faults = kavrin::host::injected_copy_fault();
  kavrin::host::submit_locked(d, op);
  return cudaSuccess;
}

// Waits for the turn of a synchronous operation on the default stream, performs it on the
// calling thread and finishes it.
// A fault of the work before it, or of the copy itself, is its result.
cudaError_t run_synchronously(const op_ptr &op) {
  device &d = the_device();
  op->caller_runs = true;
  std::unique_lock lock(d.m);
  if (const cudaError_t e = kavrin::host::sticky_error(d); e != cudaSuccess) return fail(e);
  op->stream = &d.default_stream;
  if (op->kind == operation::copy) op->faults = kavrin::host::injected_copy_fault();
  kavrin::host::submit_locked(d, op);
  d.progress.wait(lock, [&] { return op->started; });
  lock.unlock();
  kavrin::host::perform_transfer(*op);
  lock.lock();
  kavrin::host::finish_locked(d, op);
  const cudaError_t e = kavrin::host::sticky_error(d);
  return e == cudaSuccess ? e : fail(e);
}

bool valid_kind(cudaMemcpyKind kind) {
  return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault;
}

} // namespace

cudaError_t cudaHostAlloc(void **ptr, size_t size, unsigned int flags) {
  if (flags & ~0x0fu) return fail(cudaErrorInvalidValue);
  return allocate(ptr, size);
}

cudaError_t cudaFreeHost(void *ptr) {
  if (const cudaError_t e = check_device(); e != cudaSuccess) return e;
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMalloc(void **ptr, size_t size) {
  return allocate(ptr, size);
}

cudaError_t cudaFree(void *ptr) {
  if (const cudaError_t e = check_device(); e != cudaSuccess) return e;
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void *dst, const void *src, size_t count, cudaMemcpyKind kind) {
  if (!valid_kind(kind) || (count > 0 && (dst == nullptr || src == nullptr)))
    return fail(cudaErrorInvalidValue);
  return run_synchronously(make_transfer(operation::copy, dst, src, count, 0));
}

cudaError_t cudaMemcpyAsync(void *dst, const void *src, size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
  if (!valid_kind(kind) || (count > 0 && (dst == nullptr || src == nullptr)))
    return fail(cudaErrorInvalidValue);
  return enqueue(make_transfer(operation::copy, dst, src, count, 0), stream);
}

cudaError_t cudaMemset(void *ptr, int value, size_t count) {
  if (count > 0 && ptr == nullptr) return fail(cudaErrorInvalidValue);
  return run_synchronously(make_transfer(operation::fill, ptr, nullptr, count, value));
}

cudaError_t cudaMemsetAsync(void *ptr, int value, size_t count, cudaStream_t stream) {
  if (count > 0 && ptr == nullptr) return fail(cudaErrorInvalidValue);
  return enqueue(make_transfer(operation::fill, ptr, nullptr, count, value), stream);
}
