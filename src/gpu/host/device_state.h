// Host backend internals: the one device, its streams and the operations queued on them.
//
// Every queued operation (copy, fill, launch, event marker, event wait) lives in
// `unfinished`, in submission order, until it is done. An operation may start once it is
// the oldest unfinished one of its stream and, on the default stream, the oldest of all; an
// operation of another stream also waits for every older default-stream operation (the
// legacy default stream). An event wait also waits for the marker it holds. Markers and
// waits carry no work: the dispatcher finishes them the moment they may start, and workers
// never see them. All of this state is guarded by one mutex; the kernels themselves run
// without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gpu/host/launch_queue.h"
#include "gpu/runtime.h"

struct kavrin_host_stream {
  bool is_default = false;
  bool destroyed = false; // freed once its last operation is done
  unsigned pending = 0;   // operations queued and not yet done
  uint64_t scan_mark = 0; // used by the dispatcher's scan
};

namespace kavrin::host {

struct operation {
  // marker: the point a cudaEventRecord captured; wait: cudaStreamWaitEvent's hold on its
  // stream until `awaited` (a marker, or nullptr for an event never recorded) is finished.
  enum kind_t { copy, fill, kernel, marker, wait } kind = copy;
  kavrin_host_stream *stream = nullptr;
  bool started = false;
  bool finished = false;
  bool caller_runs = false; // a synchronous copy or fill: the waiting caller performs it
  bool faults = false;      // an injected device fault: does nothing, then makes the error sticky
  cudaError_t result = cudaSuccess;
  std::list<std::shared_ptr<operation>>::iterator position; // in device::unfinished

  // copy and fill
  void *dst = nullptr;
  const void *src = nullptr;
  size_t count = 0;
  int value = 0;

  // kernel
  std::unique_ptr<kernel_call> call;
  dim3 grid, block;
  size_t shared_bytes = 0;
  unsigned blocks = 0;
  unsigned blocks_done = 0;            // guarded by the device mutex
  std::atomic<unsigned> next_block{0}; // claimed by workers without the mutex
  std::atomic<bool> failed{false};     // a block trapped: skip the rest

  // wait
  std::shared_ptr<operation> awaited;
};

using op_ptr = std::shared_ptr<operation>;

struct device {
  std::mutex m;
  std::condition_variable work_ready; // workers: runnable operations appeared
  std::condition_variable progress;   // callers: an operation started or finished
  std::list<op_ptr> unfinished;
  std::deque<op_ptr> runnable; // started operations that workers still have to carry out
  // Copies and fills in `runnable` that no worker has taken yet. They go first, and a worker
  // between two blocks of a kernel leaves the kernel to take one: a GPU's copy engines do
  // not wait for the kernels of other streams either.
  std::atomic<unsigned> transfers_waiting{0};
  std::unordered_set<kavrin_host_stream *> streams;
  std::unordered_set<kavrin_host_event *> events;
  kavrin_host_stream default_stream;
  // Counts the dispatcher's scans; 64 bits, so that no stream's mark from long ago equals
  // the current scan (which would keep its operation from starting).
  uint64_t scan_epoch = 0;
  cudaError_t async_error = cudaSuccess; // failure of queued work, reported by a sync
  // A device fault (an injected one): from the moment it happens every later call reports
  // it and queued work is dropped, as a GPU does after an illegal address. Read by workers
  // without the mutex, hence atomic.
  std::atomic<cudaError_t> sticky_error{cudaSuccess};
  unsigned worker_count = 1;
  std::vector<std::thread> workers;
};

// The device, created (and its workers started) on first use. It is never torn down: at
// process exit the workers are idle or their work no longer matters.
device &the_device();

// Shared memory limits of a compute capability 8.6 GPU: 48 KiB a block by default, up to
// 99 KiB for a kernel that opted in (cudaFuncAttributeMaxDynamicSharedMemorySize), 100 KiB
// a multiprocessor. Each worker's dynamic area holds the opt-in maximum.
constexpr size_t shared_bytes_per_block = 48 * 1024;
constexpr size_t shared_bytes_per_block_optin = 99 * 1024;
constexpr size_t shared_bytes_per_multiprocessor = 100 * 1024;

// The shared memory figures of a kernel: its static __shared__ data (as registered with
// KAVRIN_STATIC_SHARED) and the dynamic shared memory a launch of it may ask for.
struct kernel_shared_limits {
  size_t static_bytes = 0;
  size_t max_dynamic_bytes = shared_bytes_per_block;
};
kernel_shared_limits shared_limits_of(const void *kernel);

// The sticky device error, or cudaSuccess; a call that finds one returns it.
inline cudaError_t sticky_error(const device &d) {
  return d.sticky_error.load(std::memory_order_acquire);
}

// The stream an API handle stands for, or nullptr for a handle that is no live stream.
// Caller holds the device mutex.
kavrin_host_stream *resolve_stream_locked(device &d, cudaStream_t s);

// Queues an operation on its stream and starts whatever may start. Caller holds the mutex.
void submit_locked(device &d, const op_ptr &op);

// Marks a started operation done, starts what waited for it, wakes waiters.
void finish_locked(device &d, const op_ptr &op);

// What a synchronisation returns once the work it waited for is done: the sticky device
// error, else the failure of queued work (which it clears), else cudaSuccess. Caller holds
// the device mutex.
cudaError_t take_async_error_locked(device &d);

// Performs a copy or fill.
void perform_transfer(const operation &op);

// Runs blocks of a started kernel operation until none is left to claim, then accounts
// for them; the worker that completes the last block finishes the operation.
void run_kernel_blocks(device &d, const op_ptr &op);

// The calling thread's last error, as cudaGetLastError reports it.
void set_last_error(cudaError_t e);
inline cudaError_t fail(cudaError_t e) {
  set_last_error(e);
  return e;
}

} // namespace kavrin::host
