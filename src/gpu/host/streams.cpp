// Host backend: streams and synchronisation. Waits block on a condition variable; a
// failure of queued work is handed to the next synchronisation, which reports it.
#include "gpu/host/device_state.h"

using kavrin::host::device;
using kavrin::host::fail;
using kavrin::host::take_async_error_locked;
using kavrin::host::the_device;

namespace kavrin::host {

// A device fault stays; a failure of queued work is reported once.
cudaError_t take_async_error_locked(device &d) {
  if (const cudaError_t e = sticky_error(d); e != cudaSuccess) return fail(e);
  const cudaError_t e = d.async_error;
  d.async_error = cudaSuccess;
  if (e != cudaSuccess) set_last_error(e);
  return e;
}

} // namespace kavrin::host

cudaError_t cudaStreamCreate(cudaStream_t *stream) {
  if (stream == nullptr) return fail(cudaErrorInvalidValue);
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = kavrin::host::sticky_error(d); e != cudaSuccess) return fail(e);
  auto *s = new kavrin_host_stream;
  d.streams.insert(s);
  *stream = s;
  return cudaSuccess;
}

// Like the real runtime, destruction does not wait: queued work still runs, and the
// stream goes away after its last operation.
cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = kavrin::host::sticky_error(d); e != cudaSuccess) return fail(e);
  if (stream == nullptr || d.streams.erase(stream) == 0)
    return fail(cudaErrorInvalidResourceHandle);
  if (stream->pending == 0) {
    delete stream;
  } else {
    stream->destroyed = true;
  }
  return cudaSuccess;
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
  device &d = the_device();
  std::lock_guard lock(d.m);
  kavrin_host_stream *s = kavrin::host::resolve_stream_locked(d, stream);
  if (s == nullptr) return fail(cudaErrorInvalidResourceHandle);
  // Busy work still ahead of a fault is not ready; once the fault has happened, every
  // query reports it.
  if (const cudaError_t e = kavrin::host::sticky_error(d); e != cudaSuccess) return fail(e);
  return s->pending == 0 ? cudaSuccess : cudaErrorNotReady;
}

// Synchronising the legacy default stream waits for the whole device: its work orders
// with every other stream's.
cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  device &d = the_device();
  std::unique_lock lock(d.m);
  kavrin_host_stream *s = kavrin::host::resolve_stream_locked(d, stream);
  if (s == nullptr) return fail(cudaErrorInvalidResourceHandle);
  if (s->is_default) {
    d.progress.wait(lock, [&] { return d.unfinished.empty(); });
  } else {
    d.progress.wait(lock, [&] { return s->pending == 0; });
  }
  return take_async_error_locked(d);
}

cudaError_t cudaDeviceSynchronize() {
  device &d = the_device();
  std::unique_lock lock(d.m);
  d.progress.wait(lock, [&] { return d.unfinished.empty(); });
  return take_async_error_locked(d);
}
