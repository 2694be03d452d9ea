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
//
// Under AddressSanitizer every switch between the worker's stack and a fiber's stack is
// announced to it (__sanitizer_start_switch_fiber before, __sanitizer_finish_switch_fiber
// after), so that it knows which stack is live; without that, an exception or a trap on a
// fiber stack makes it report false errors. This includes the switches by which Boost
// unwinds a parked fiber that is destroyed after a trap.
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

#if defined(__SANITIZE_ADDRESS__)
#define KAVRIN_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRIN_ASAN_FIBERS 1
#endif
#endif
#ifdef KAVRIN_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

constinit thread_local uint3 threadIdx{0, 0, 0};
constinit thread_local uint3 blockIdx{0, 0, 0};
constinit thread_local dim3 blockDim{1, 1, 1};
constinit thread_local dim3 gridDim{1, 1, 1};
constinit thread_local unsigned char *kavrin_host_dynamic_shared = nullptr;
constinit thread_local size_t kavrin_host_dynamic_shared_bytes = 0;

namespace kavrin::host {

namespace {

namespace ctx = boost::context;

// A stack as AddressSanitizer needs to know it: its lowest address and its size.
struct stack_span {
  const void *bottom = nullptr;
  size_t size = 0;
};

// The announcements of a stack switch: before it, the stack switched to, and where the
// leaving context's fake stack is kept (nullptr: it ends for good); after it, the fake stack
// of the context now running and where to note the stack switched from. No-ops without ASan.
inline void switch_begin([[maybe_unused]] void **fake_stack, [[maybe_unused]] stack_span to) {
#ifdef KAVRIN_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake_stack, to.bottom, to.size);
#endif
}
inline void switch_end([[maybe_unused]] void *fake_stack, [[maybe_unused]] stack_span *from) {
#ifdef KAVRIN_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, from ? &from->bottom : nullptr,
                                  from ? &from->size : nullptr);
#endif
}

// The pool's stacks, remembering the last one handed out on this worker: the stack of the
// fiber just constructed.
constinit thread_local stack_span last_stack{};
struct noted_stack {
  ctx::stack_context allocate() {
    const ctx::stack_context sc = pooled_stack{}.allocate();
    last_stack = {static_cast<const char *>(sc.sp) - sc.size, sc.size};
    return sc;
  }
  void deallocate(ctx::stack_context &sc) noexcept { pooled_stack{}.deallocate(sc); }
};

struct parked_thread {
  unsigned index; // linear thread index within the block
  ctx::fiber fiber;
  stack_span stack; // the fiber's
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
  stack_span scheduler_stack;  // the worker's stack, where the scheduler runs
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
  switch_end(nullptr, &b.scheduler_stack);
  b.scheduler = std::move(scheduler);
  const dim3 shape = blockDim;
  try {
    while (b.next_start < b.threads) {
      threadIdx = thread_index(start_index(b, b.next_start++), shape);
      b.call->run_thread(b.call);
    }
  } catch (const ctx::detail::forced_unwind &) {
    // Destroyed while parked: Boost returns to the destroyer once this stack is unwound.
    switch_begin(nullptr, b.scheduler_stack);
    throw;
  }
  switch_begin(nullptr, b.scheduler_stack);
  return std::move(b.scheduler);
}

// Resumes `fiber`, whose stack is `stack`, from the scheduler; returns what it yields.
ctx::fiber resume_on(ctx::fiber &&fiber, stack_span stack) {
  void *fake_stack = nullptr;
  switch_begin(&fake_stack, stack);
  ctx::fiber back = std::move(fiber).resume();
  switch_end(fake_stack, nullptr);
  return back;
}

// Destroys the parked fibers of `threads`, unwinding their stacks.
void drop_parked(std::vector<parked_thread> &threads) {
  for (parked_thread &t : threads) {
    if (!t.fiber) continue;
    void *fake_stack = nullptr;
    switch_begin(&fake_stack, t.stack);
    { const ctx::fiber dead = std::move(t.fiber); }
    switch_end(fake_stack, nullptr);
  }
  threads.clear();
}

// The fiber side of a switch to the scheduler and back (a barrier, a trap).
void yield_to_scheduler(block_state &b) {
  void *fake_stack = nullptr;
  switch_begin(&fake_stack, b.scheduler_stack);
  try {
    b.scheduler = std::move(b.scheduler).resume();
  } catch (const ctx::detail::forced_unwind &) {
    // Destroyed while parked (drop_parked): the unwinding runs here, on this stack.
    switch_end(fake_stack, &b.scheduler_stack);
    throw;
  }
  switch_end(fake_stack, &b.scheduler_stack);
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
        ctx::fiber f{std::allocator_arg, noted_stack{}, runner};
        const stack_span stack = last_stack;
        f = resume_on(std::move(f), stack);
        // A fiber parks in the thread it started last.
        if (f) b.parked.push_back({start_index(b, b.next_start - 1), std::move(f), stack});
      }
      if (b.parked.empty() || b.trapped) break;
      arrange_parked(b);
      std::swap(b.parked, b.resuming);
      for (parked_thread &t : b.resuming) {
        t.fiber = resume_on(std::move(t.fiber), t.stack);
        if (b.trapped) break;
        if (t.fiber) b.parked.push_back(std::move(t));
      }
      drop_parked(b.resuming); // after a trap this unwinds the fibers that were not resumed
    }
  } catch (const std::bad_alloc &) {
    b.trapped = true; // no stack for another thread: the launch fails
  }
  drop_parked(b.resuming);
  drop_parked(b.parked); // a parked fiber is only left behind by a trap; destroying it unwinds it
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
  bool claimed_all = false;
  for (;;) {
    // A copy or fill waits: this worker takes it, and comes back to the kernel after.
    if (d.transfers_waiting.load(std::memory_order_relaxed) != 0) break;
    const unsigned i = op->next_block.fetch_add(1, std::memory_order_relaxed);
    if (i >= op->blocks) {
      claimed_all = true;
      break;
    }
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
  if (!claimed_all) {
    // Left for a transfer: the kernel stays runnable for the blocks still unclaimed.
  } else if (!d.runnable.empty() && d.runnable.front() == op) {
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
  kavrin::host::yield_to_scheduler(*b);
  threadIdx = me;
}

void __trap() {
  kavrin::host::block_state *b = kavrin::host::running_block;
  if (b == nullptr) std::abort();
  b->trapped = true;
  // Parks for good: the scheduler destroys this fiber, which unwinds its stack from here.
  kavrin::host::yield_to_scheduler(*b);
  std::abort();
}
