// Host backend: ordering of queued operations and the pool of worker threads that carry
// them out. Workers sleep on a condition variable; the dispatcher runs under the device
// mutex whenever an operation is queued or finishes.
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/host/device_state.h"

namespace kavrin::host {

namespace {

void start_locked(device &d, const op_ptr &op) {
  op->started = true;
  if (op->caller_runs) {
    d.progress.notify_all();
    return;
  }
  if (op->kind == operation::kernel) {
    d.runnable.push_back(op);
  } else {
    d.runnable.push_front(op);
    d.transfers_waiting.fetch_add(1, std::memory_order_relaxed);
  }
  const unsigned wake = op->kind == operation::kernel ? op->blocks : 1;
  if (wake >= d.worker_count) {
    d.work_ready.notify_all();
  } else {
    for (unsigned i = 0; i < wake; i++)
      d.work_ready.notify_one();
  }
}

// Takes a done operation out of the queue and out of its stream's count; frees a destroyed
// stream with its last operation. Starts nothing.
void retire_locked(device &d, const op_ptr &op) {
  op->finished = true;
  if (op->faults) d.sticky_error.store(cudaErrorIllegalAddress, std::memory_order_release);
  if (op->result != cudaSuccess && d.async_error == cudaSuccess) d.async_error = op->result;
  d.unfinished.erase(op->position);
  kavrin_host_stream *s = op->stream;
  op->stream = nullptr; // an event may hold the operation longer than the stream lives
  if (--s->pending == 0 && s->destroyed) delete s;
}

bool is_event_operation(const operation &op) {
  return op.kind == operation::marker || op.kind == operation::wait;
}

// Starts every operation whose predecessors are done (see device_state.h). Markers and
// waits that may start are finished on the spot, within the same scan: whatever they held
// back comes later in submission order (a wait's marker was queued before the wait), so
// one pass reaches it, and no finish recurses into another dispatch. Waiters are woken by
// finish_locked: an operation retired here while submitting is one nobody waits for yet.
void dispatch_locked(device &d) {
  const uint64_t epoch = ++d.scan_epoch;
  bool oldest = true;
  for (auto it = d.unfinished.begin(); it != d.unfinished.end();) {
    const op_ptr op = *it;
    kavrin_host_stream *s = op->stream;
    const bool may_start = !op->started && s->scan_mark != epoch && (!s->is_default || oldest);
    if (may_start && is_event_operation(*op)) {
      if (op->kind == operation::marker || op->awaited == nullptr || op->awaited->finished) {
        ++it;
        op->started = true;
        op->awaited.reset();
        retire_locked(d, op); // gone: it holds back neither its stream nor `oldest`
        continue;
      }
    } else if (may_start) {
      start_locked(d, op);
    }
    // Nothing younger than a default-stream operation may start before it is done.
    if (s->is_default) break;
    s->scan_mark = epoch;
    oldest = false;
    ++it;
  }
}

// The workers are the device: they yield the cores to the program's own threads, which on a
// GPU system would not share them with the kernels. A CPU-sieve run's sieve threads then
// run the moment they have work, instead of taking turns with a dozen workers while the
// kernels wait for their grids. KAVRIN_HOST_WORKER_PRIORITY=normal keeps the workers at the
// process's own priority.
void lower_worker_priority() {
#if defined(__linux__)
  const char *v = std::getenv("KAVRIN_HOST_WORKER_PRIORITY");
  if (v != nullptr && std::strcmp(v, "normal") == 0) return;
  sched_param param{};
  param.sched_priority = 0;
  // Best effort: where the policy is refused the workers stay at the normal priority.
  (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

// Holds the calling worker to `core`; -1 leaves it free.
void pin_worker(int core) {
#if defined(__linux__)
  if (core < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  (void)pthread_setaffinity_np(pthread_self(), sizeof one, &one);
#else
  (void)core;
#endif
}

void worker_main(device &d, unsigned index, int core) {
  // "top -H" and the debuggers show which threads are the device's.
  char name[16];
  std::snprintf(name, sizeof name, "kavrin-dev%u", index);
  pthread_setname_np(pthread_self(), name);
  pin_worker(core);
  lower_worker_priority();
  // The dynamic shared area of whatever block this worker runs.
  static_assert(shared_bytes_per_block_optin % 64 == 0);
  void *area = std::aligned_alloc(64, shared_bytes_per_block_optin);
  kavrin_host_dynamic_shared = static_cast<unsigned char *>(area);

  std::unique_lock lock(d.m);
  for (;;) {
    d.work_ready.wait(lock, [&] { return !d.runnable.empty(); });
    op_ptr op = d.runnable.front();
    if (op->kind != operation::kernel) {
      d.runnable.pop_front();
      d.transfers_waiting.fetch_sub(1, std::memory_order_relaxed);
      lock.unlock();
      perform_transfer(*op);
      lock.lock();
      finish_locked(d, op);
      continue;
    }
    lock.unlock();
    run_kernel_blocks(d, op);
    lock.lock();
  }
}

// The cores this process may run on: the affinity mask (taskset, a container's cpuset)
// rather than every core of the machine, whose extra workers would only take turns.
unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::thread::hardware_concurrency();
}

unsigned worker_count_from_environment() {
  unsigned n = usable_cores();
  if (const char *v = std::getenv("KAVRIN_HOST_THREADS")) {
    char *end = nullptr;
    const long wanted = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && wanted >= 1 && wanted <= 1024)
      n = static_cast<unsigned>(wanted);
  }
  return n == 0 ? 1 : n;
}

// The cores of this process's affinity mask, in order; none where it cannot be read.
std::vector<int> usable_core_list() {
  std::vector<int> cores;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  }
#endif
  return cores;
}

device *create_device() {
  auto *d = new device;
  d->default_stream.is_default = true;
  d->worker_count = worker_count_from_environment();
  // With a worker for every usable core, worker i stays on core i of the mask. The scheduler
  // would otherwise move workers of the idle class between cores whenever the program's own
  // threads wake, leaving one core with two workers and another with none for a while. With
  // more or fewer workers than cores (KAVRIN_HOST_THREADS) they stay free: pinned, several
  // copies of the program given fewer workers each would share the first cores.
  const std::vector<int> cores = usable_core_list();
  const bool pin = cores.size() == d->worker_count;
  for (unsigned i = 0; i < d->worker_count; i++) {
    const int core = pin ? cores[i] : -1;
    d->workers.emplace_back([d, i, core] { worker_main(*d, i, core); });
    d->workers.back().detach();
  }
  return d;
}

} // namespace

device &the_device() {
  static device *d = create_device();
  return *d;
}

kavrin_host_stream *resolve_stream_locked(device &d, cudaStream_t s) {
  if (s == nullptr) return &d.default_stream;
  return d.streams.count(s) ? s : nullptr;
}

void submit_locked(device &d, const op_ptr &op) {
  op->stream->pending++;
  d.unfinished.push_back(op);
  op->position = std::prev(d.unfinished.end());
  dispatch_locked(d);
}

void finish_locked(device &d, const op_ptr &op) {
  retire_locked(d, op);
  dispatch_locked(d);
  d.progress.notify_all();
}

void perform_transfer(const operation &op) {
  // An injected fault copies nothing; after a device fault queued work is dropped.
  if (op.count == 0 || op.faults || sticky_error(the_device()) != cudaSuccess) return;
  if (op.kind == operation::copy) {
    std::memmove(op.dst, op.src, op.count);
  } else {
    std::memset(op.dst, op.value, op.count);
  }
}

} // namespace kavrin::host
