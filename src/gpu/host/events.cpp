// Host backend: events. Recording queues a marker on the stream, an operation that the
// dispatcher finishes as soon as it may start, that is once everything the stream (or, on
// the default stream, the whole device) had queued before it is done. The event holds the
// marker of its last record; a query or synchronisation looks at that marker, and a wait
// queued on another stream holds the marker the event had when the wait was queued, so a
// later record changes neither. Destroying an event drops its hold only: the queue keeps
// its operations alive until they are done.
#include <memory>

#include "gpu/host/device_state.h"

using kavrin::host::device;
using kavrin::host::fail;
using kavrin::host::op_ptr;
using kavrin::host::operation;
using kavrin::host::the_device;

struct kavrin_host_event {
  op_ptr marker; // of the last record; nullptr before the first
};

namespace {

constexpr unsigned int known_event_flags = cudaEventBlockingSync | cudaEventDisableTiming;

cudaError_t sticky(const device &d) {
  const cudaError_t e = kavrin::host::sticky_error(d);
  return e == cudaSuccess ? e : fail(e);
}

// The event a handle stands for, or nullptr. Caller holds the device mutex.
kavrin_host_event *resolve_event_locked(device &d, cudaEvent_t e) {
  return e != nullptr && d.events.count(e) ? e : nullptr;
}

// Queues an event operation on a stream. Caller holds the device mutex.
cudaError_t submit_event_operation_locked(device &d, const op_ptr &op, cudaStream_t stream) {
  op->stream = kavrin::host::resolve_stream_locked(d, stream);
  if (op->stream == nullptr) return fail(cudaErrorInvalidResourceHandle);
  kavrin::host::submit_locked(d, op);
  return cudaSuccess;
}

} // namespace

cudaError_t cudaEventCreate(cudaEvent_t *event) {
  return cudaEventCreateWithFlags(event, cudaEventDefault);
}

// Blocking synchronisation is the only kind the host backend has, and it keeps no times:
// both flags are accepted and change nothing.
cudaError_t cudaEventCreateWithFlags(cudaEvent_t *event, unsigned int flags) {
  if (event == nullptr || (flags & ~known_event_flags) != 0) return fail(cudaErrorInvalidValue);
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = sticky(d); e != cudaSuccess) return e;
  auto *e = new kavrin_host_event;
  d.events.insert(e);
  *event = e;
  return cudaSuccess;
}

// Returns at once, like the real runtime, even while the recorded work is still queued.
cudaError_t cudaEventDestroy(cudaEvent_t event) {
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = sticky(d); e != cudaSuccess) return e;
  if (resolve_event_locked(d, event) == nullptr) return fail(cudaErrorInvalidResourceHandle);
  d.events.erase(event);
  delete event;
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = sticky(d); e != cudaSuccess) return e;
  kavrin_host_event *ev = resolve_event_locked(d, event);
  if (ev == nullptr) return fail(cudaErrorInvalidResourceHandle);
  auto marker = std::make_shared<operation>();
  marker->kind = operation::marker;
  if (const cudaError_t e = submit_event_operation_locked(d, marker, stream); e != cudaSuccess)
    return e;
  ev->marker = std::move(marker);
  return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = sticky(d); e != cudaSuccess) return e;
  const kavrin_host_event *ev = resolve_event_locked(d, event);
  if (ev == nullptr) return fail(cudaErrorInvalidResourceHandle);
  return ev->marker == nullptr || ev->marker->finished ? cudaSuccess : cudaErrorNotReady;
}

// A failure of queued work is reported as cudaStreamSynchronize reports it.
cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  device &d = the_device();
  std::unique_lock lock(d.m);
  if (const cudaError_t e = sticky(d); e != cudaSuccess) return e;
  const kavrin_host_event *ev = resolve_event_locked(d, event);
  if (ev == nullptr) return fail(cudaErrorInvalidResourceHandle);
  if (ev->marker == nullptr) return cudaSuccess;
  const op_ptr marker = ev->marker; // the event may be destroyed or recorded again meanwhile
  d.progress.wait(lock, [&] { return marker->finished; });
  return kavrin::host::take_async_error_locked(d);
}

// Queues a wait that holds the stream's later work until the event's marker is finished;
// the host goes on at once. A wait on an event never recorded waits for nothing of its
// own (on the default stream it still takes its place in the device's order).
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  if (flags != 0) return fail(cudaErrorInvalidValue);
  device &d = the_device();
  std::lock_guard lock(d.m);
  if (const cudaError_t e = sticky(d); e != cudaSuccess) return e;
  const kavrin_host_event *ev = resolve_event_locked(d, event);
  if (ev == nullptr) return fail(cudaErrorInvalidResourceHandle);
  auto wait = std::make_shared<operation>();
  wait->kind = operation::wait;
  wait->awaited = ev->marker;
  return submit_event_operation_locked(d, wait, stream);
}
