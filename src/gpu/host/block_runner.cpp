// Host backend: running the blocks of a kernel on a worker thread.
//
// The CUDA threads of a block are cooperatively scheduled fibers. A fiber runs threads one
// after the other until one of them reaches __syncthreads(); then it parks at the barrier
// and a fresh fiber starts the next thread. A block without barriers therefore runs all its
// threads on a single fiber, and one that synchronises uses one fiber per thread. Once every
// thread has started and each one still alive is parked, the barrier opens and the parked
// fibers are resumed in order of arrival. The worker's own context is the scheduler.
//
// Under a test schedule (schedule.h) the threads start, and after every barrier resume, in
// reverse index order or in a seeded random order instead, so that a kernel that relies on
// one order between barriers fails.
#include <boost/context/fiber.hpp>

#include <algorithm>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "gpu/device.h"
#include "gpu/host/device_state.h"
#include "gpu/host/schedule.h"
#include "gpu/host/stack_pool.h"

constinit thread_local uint3 threadIdx{0, 0, 0};
constinit thread_local uint3 blockIdx{0, 0, 0};
constinit thread_local dim3 blockDim{1, 1, 1};
constinit thread_local dim3 gridDim{1, 1, 1};
constinit thread_local unsigned char *kavrin_host_dynamic_shared = nullptr;
constinit thread_local size_t kavrin_host_dynamic_shared_bytes = 0;

namespace kavrin::host {

namespace {

namespace ctx = boost::context;

struct parked_thread {
  unsigned index; // linear thread index within the block
  ctx::fiber fiber;
};

struct block_state {
  const kernel_call *call = nullptr;
  unsigned threads = 0;
  unsigned next_start = 0; // this many threads have started
  bool trapped = false;
  block_schedule schedule;
  uint64_t random = 0;         // shuffle: the generator's state for this block
  std::vector<unsigned> order; // shuffle: the start order
  ctx::fiber scheduler;        // where the running fiber yields to
  std::vector<parked_thread> parked, resuming;
};

// splitmix64: small, fast, and good enough to scatter thread orders.
uint64_t next_random(uint64_t &state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

template <class T> void shuffle_with(std::vector<T> &v, uint64_t &state) {
  for (size_t i = v.size(); i > 1; --i)
    std::swap(v[i - 1], v[next_random(state) % i]);
}

// The index of the i-th thread to start.
unsigned start_index(const block_state &b, unsigned i) {
  switch (b.schedule.order) {
  case block_schedule::reverse:
    return b.threads - 1 - i;
  case block_schedule::shuffle:
    return b.order[i];
  case block_schedule::forward:
    break;
  }
  return i;
}

// Puts the threads parked at a barrier into the order in which they resume.
void arrange_parked(block_state &b) {
  switch (b.schedule.order) {
  case block_schedule::reverse:
    std::sort(b.parked.begin(), b.parked.end(),
              [](const parked_thread &x, const parked_thread &y) { return x.index > y.index; });
    break;
  case block_schedule::shuffle:
    shuffle_with(b.parked, b.random);
    break;
  case block_schedule::forward:
    break; // order of arrival, which is index order
  }
}

// The block this worker is running, nullptr outside a block (for example when a test calls
// device code directly: then __syncthreads() is the barrier of a one-thread block).
constinit thread_local block_state *running_block = nullptr;

uint3 thread_index(unsigned t, const dim3 &shape) {
  if (shape.y == 1 && shape.z == 1) return {t, 0, 0};
  return {t % shape.x, (t / shape.x) % shape.y, t / (shape.x * shape.y)};
}

ctx::fiber runner(ctx::fiber &&scheduler) {
  block_state &b = *running_block;
  b.scheduler = std::move(scheduler);
  const dim3 shape = blockDim;
  while (b.next_start < b.threads) {
    threadIdx = thread_index(start_index(b, b.next_start++), shape);
    b.call->run_thread(b.call);
  }
  return std::move(b.scheduler);
}

// Runs block number `block` to its end; false if a thread trapped.
bool run_block(block_state &b, unsigned block) {
  running_block = &b;
  if (b.schedule.order == block_schedule::shuffle) {
    // The same seed gives every block the same orders in every run.
    b.random = b.schedule.seed ^ (0x632be59bd9b4e019ull * (block + 1ull));
    b.order.resize(b.threads);
    std::iota(b.order.begin(), b.order.end(), 0u);
    shuffle_with(b.order, b.random);
  }
  try {
    for (;;) {
      while (b.next_start < b.threads && !b.trapped) {
        ctx::fiber f{std::allocator_arg, pooled_stack{}, runner};
        f = std::move(f).resume();
        // A fiber parks in the thread it started last.
        if (f) b.parked.push_back({start_index(b, b.next_start - 1), std::move(f)});
      }
      if (b.parked.empty() || b.trapped) break;
      arrange_parked(b);
      std::swap(b.parked, b.resuming);
      for (parked_thread &t : b.resuming) {
        t.fiber = std::move(t.fiber).resume();
        if (b.trapped) break;
        if (t.fiber) b.parked.push_back(std::move(t));
      }
      b.resuming.clear(); // after a trap this unwinds the fibers that were not resumed
    }
  } catch (const std::bad_alloc &) {
    b.trapped = true; // no stack for another thread: the launch fails
  }
  b.resuming.clear();
  b.parked.clear(); // a parked fiber is only left behind by a trap; destroying it unwinds it
  running_block = nullptr;
  return !b.trapped;
}

} // namespace

void run_kernel_blocks(device &d, const op_ptr &op) {
  const dim3 grid = op->grid;
  blockDim = op->block;
  gridDim = grid;
  kavrin_host_dynamic_shared_bytes = op->shared_bytes;
  block_state b;
  b.call = op->call.get();
  b.threads = op->block.x * op->block.y * op->block.z;
  b.schedule = current_block_schedule();
  // An injected fault runs nothing; after a device fault queued work is dropped.
  const bool skip = op->faults || sticky_error(d) != cudaSuccess;
  unsigned done = 0;
  for (;;) {
    const unsigned i = op->next_block.fetch_add(1, std::memory_order_relaxed);
    if (i >= op->blocks) break;
    done++;
    if (skip || op->failed.load(std::memory_order_relaxed)) continue;
    blockIdx = thread_index(i, grid);
    b.next_start = 0;
    b.trapped = false;
    if (!run_block(b, i)) op->failed.store(true, std::memory_order_relaxed);
  }
  threadIdx = {0, 0, 0};
  blockIdx = {0, 0, 0};
  blockDim = dim3();
  gridDim = dim3();
  kavrin_host_dynamic_shared_bytes = 0;

  std::lock_guard lock(d.m);
  if (!d.runnable.empty() && d.runnable.front() == op) {
    d.runnable.pop_front();
  } else {
    for (auto it = d.runnable.begin(); it != d.runnable.end(); ++it) {
      if (*it == op) {
        d.runnable.erase(it);
        break;
      }
    }
  }
  op->blocks_done += done;
  if (done > 0 && op->blocks_done == op->blocks) {
    if (op->failed.load(std::memory_order_relaxed)) op->result = cudaErrorLaunchFailure;
    finish_locked(d, op);
  }
}

} // namespace kavrin::host

void kavrin_host_syncthreads() {
  kavrin::host::block_state *b = kavrin::host::running_block;
  if (b == nullptr) return;
  const uint3 me = threadIdx;
  b->scheduler = std::move(b->scheduler).resume();
  threadIdx = me;
}

void __trap() {
  kavrin::host::block_state *b = kavrin::host::running_block;
  if (b == nullptr) std::abort();
  b->trapped = true;
  // Parks for good: the scheduler destroys this fiber, which unwinds its stack from here.
  b->scheduler = std::move(b->scheduler).resume();
  std::abort();
}
