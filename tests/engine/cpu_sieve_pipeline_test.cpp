// The stream pipeline of the CPU-sieve class run, watched call by call. The link replaces
// the class run's device calls (see CMakeLists.txt): the stream query, the copy of a sieved
// grid to the device, the kernel launch, the stream and device synchronisations and the
// host's sleep go to the fake device below, while the sieve is the real one, observed. A fake
// stream carries out its queued copy and launch only when the case's schedule lets it finish
// (or when the host blocks on it), and the copy reads its host buffer only then, at the
// latest moment a real device may. Over schedules from "every stream idle when asked" to
// "one stream busy for the whole class", with the host polling, sleeping (AllowSleep) or
// blocking on a stream (a device on the host's own cores), the run must keep what the class
// run's opening comment promises:
//   - no host buffer is refilled while a copy from it is queued;
//   - d_ktab[s] is written only by stream s, only while s is idle, and the launch queued on
//     s right after that copy reads it;
//   - at most cpu_streams sieved grids wait for a stream, and the one sieved last goes first;
//   - every sieved grid is launched exactly once, with the k it was sieved from, and its
//     kernel reads the offsets the sieve wrote;
//   - together the launches test exactly the survivors of the class (GMP) from k_start on,
//     up to the grid that passes k_max, and nothing is sieved beyond it;
//   - a result buffer is cleared before the kernels that count into it are queued, and it is
//     neither cleared nor read while one of them is still queued; a class's kernels count
//     into the buffer its read reads;
//   - the host waits (sleeps or blocks) only when it can neither sieve nor give a waiting
//     grid to an idle stream; a sleep lasts at most half a second and the first after new
//     work one millisecond; a block is on the stream whose kernel was queued first, of those
//     that still work on the class unless a grid waits for a stream;
//   - after a device error the run queues nothing more, waits for the device, returns
//     CLASS_DEVICE_ERROR and carries nothing: a run of the next class sieves it afresh.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "diag/timer.h"
#include "engine/class_run.h"
#include "gpu/runtime.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernel_launch.h"
#include "params.h"
#include "sieve/sieve.h"
#include "support/capture.h"
#include "support/oracle.h"

// The originals and their replacements, by their linker names (GNU ld --wrap=<name> sends
// the class run's calls of <name> to __wrap_<name>; __real_<name> is the original).
#define LINK_NAME(name) __asm__(name)
void real_sieve_next_grid(int count, uint32_t *out, int sieve_limit)
    LINK_NAME("__real__Z15sieve_next_gridiPji");
cudaError_t real_memset_async(void *ptr, int value, size_t count, cudaStream_t stream)
    LINK_NAME("__real__Z15cudaMemsetAsyncPvimP18kavrin_host_stream");
cudaError_t real_stream_query(cudaStream_t stream)
    LINK_NAME("__real__Z15cudaStreamQueryP18kavrin_host_stream");
cudaError_t real_memcpy_async(void *dst, const void *src, size_t count, cudaMemcpyKind kind,
                              cudaStream_t stream)
    LINK_NAME("__real__Z15cudaMemcpyAsyncPvPKvm14cudaMemcpyKindP18kavrin_host_stream");
cudaError_t real_launch(int kernel, unsigned int blocks, cudaStream_t stream, unsigned int exponent,
                        uint64_t k, const unsigned int *ktab, const start_power_t &power,
                        unsigned int *res, int bit_min)
    LINK_NAME("__real__Z23launch_cpu_sieve_kernelijP18kavrin_host_streamjmPKjRK13start_power_tPji");
cudaError_t real_device_synchronize() LINK_NAME("__real__Z21cudaDeviceSynchronizev");
cudaError_t real_stream_synchronize(cudaStream_t stream)
    LINK_NAME("__real__Z21cudaStreamSynchronizeP18kavrin_host_stream");
void real_usleep(unsigned int microseconds) LINK_NAME("__real__Z9my_usleepj");

void fake_sieve_next_grid(int count, uint32_t *out, int sieve_limit)
    LINK_NAME("__wrap__Z15sieve_next_gridiPji");
cudaError_t fake_memset_async(void *ptr, int value, size_t count, cudaStream_t stream)
    LINK_NAME("__wrap__Z15cudaMemsetAsyncPvimP18kavrin_host_stream");
cudaError_t fake_stream_query(cudaStream_t stream)
    LINK_NAME("__wrap__Z15cudaStreamQueryP18kavrin_host_stream");
cudaError_t fake_memcpy_async(void *dst, const void *src, size_t count, cudaMemcpyKind kind,
                              cudaStream_t stream)
    LINK_NAME("__wrap__Z15cudaMemcpyAsyncPvPKvm14cudaMemcpyKindP18kavrin_host_stream");
cudaError_t fake_launch(int kernel, unsigned int blocks, cudaStream_t stream, unsigned int exponent,
                        uint64_t k, const unsigned int *ktab, const start_power_t &power,
                        unsigned int *res, int bit_min)
    LINK_NAME("__wrap__Z23launch_cpu_sieve_kernelijP18kavrin_host_streamjmPKjRK13start_power_tPji");
cudaError_t fake_device_synchronize() LINK_NAME("__wrap__Z21cudaDeviceSynchronizev");
cudaError_t fake_stream_synchronize(cudaStream_t stream)
    LINK_NAME("__wrap__Z21cudaStreamSynchronizeP18kavrin_host_stream");
void fake_usleep(unsigned int microseconds) LINK_NAME("__wrap__Z9my_usleepj");

// The linker names follow the signatures; these keep the declarations above in step with the
// headers (a changed return type would not change the name).
static_assert(std::is_same_v<decltype(&sieve_next_grid), decltype(&real_sieve_next_grid)>);
static_assert(std::is_same_v<decltype(&cudaMemcpyAsync), decltype(&real_memcpy_async)>);
static_assert(std::is_same_v<cudaError_t (*)(void *, int, size_t, cudaStream_t),
                             decltype(&real_memset_async)>);
static_assert(std::is_same_v<decltype(&launch_cpu_sieve_kernel), decltype(&real_launch)>);
static_assert(std::is_same_v<decltype(&cudaDeviceSynchronize), decltype(&real_device_synchronize)>);
static_assert(std::is_same_v<cudaError_t (*)(cudaStream_t), decltype(&real_stream_query)>);
static_assert(std::is_same_v<cudaError_t (*)(cudaStream_t), decltype(&real_stream_synchronize)>);
static_assert(std::is_same_v<decltype(&my_usleep), decltype(&real_usleep)>);

namespace {

// When a busy fake stream finishes its queued work.
enum class schedule {
  when_asked,      // at the first query after the work was queued
  staggered,       // stream s at the (s + 2)-th query
  first_held,      // stream 0 only once the run's own class is sieved to its end (or at the
                   // device synchronisation), the others when asked
  random_one_in_3, // each query with probability 1/3
  slow,            // at the 24th query: the host waits many times in a row
};

// How the host waits when it can neither sieve nor feed a stream: the settings AllowSleep and
// the device's `integrated`, which the device set-up copies to device_shares_cores.
enum class host_wait {
  polls,                  // neither: the next round queries the streams again
  sleeps,                 // AllowSleep=1
  blocks,                 // a device on the host's own cores
  sleeps_on_shared_cores, // both: AllowSleep decides
};

// The device call that the fake device fails, from then on every call (as a GPU does after
// a fault).
enum class device_call {
  none,
  clear,       // the clear of this class's result buffer before its first kernel
  query,       // a stream query
  copy,        // a grid's copy to the device
  launch,      // a kernel launch
  clear_next,  // the clear of the next class's result buffer
  sync_result, // the wait for the result stream
  block,       // the host's blocking wait for a stream
  device_sync, // a wait for the whole device
  count,
};

struct grid_record { // one sieve_next_grid call
  int buffer;        // index into h_ktab
  uint64_t k_base;   // the k the grid's offsets count from
  std::vector<unsigned int> offsets;
  int launches = 0;
  uint64_t class_k = 0; // the first k of the class it belongs to
  uint64_t run_k = 0;   // the first k of the class whose run sieved it
};

struct launch_record { // one launch, as the kernel would have run it
  int stream;
  int grid; // the grid whose buffer the copy before the launch carried
  uint64_t k;
  std::vector<unsigned int> read;    // d_ktab[stream] when the launch ran
  uint64_t run_k = 0;                // the first k of the class whose run launched it
  const unsigned int *res = nullptr; // the result buffer it counts into
};

struct result_read { // one read of a result buffer into h_RES
  const unsigned int *buffer;
  uint64_t run_k; // the run that read it
};

struct queued_op {
  bool copy;
  int grid;
  unsigned int *dst = nullptr;
  const unsigned int *src = nullptr;
  size_t bytes = 0;
  uint64_t k = 0;
  const unsigned int *ktab = nullptr;
  uint64_t run_k = 0;
  const unsigned int *res = nullptr;
  uint64_t order = 0; // of a launch: its place among all launches
};

// The fake device and the record of what the class run did with it.
struct pipeline {
  mystuff_t *m = nullptr;
  schedule when = schedule::when_asked;
  std::mt19937 rng{20261222};
  std::deque<queued_op> queued[NUM_STREAMS_MAX];
  int queries[NUM_STREAMS_MAX] = {};
  uint64_t next_k = 0; // where the next grid resumes
  // The class of the grids sieved now, the run going on (its first k), and the class the run
  // may sieve once next_k passes k_max (0: none).
  uint64_t class_k = 0, run_k = 0, k_max = 0, next_class_k = 0;
  std::vector<grid_record> grids;
  std::vector<int> waiting; // grids sieved and not yet copied, in sieve order
  std::vector<launch_record> launches;
  std::vector<result_read> reads;
  // The result buffers cleared since their last read: kernels may count into them.
  std::vector<const void *> cleared;
  int max_waiting = 0;
  int busy_answers = 0; // queries answered "not ready"
  uint64_t launches_queued = 0;
  // The host's waits: sleeps and blocks on a stream, and what a sleep starts from (the grids
  // of the run's own class sieved, and the run, at the last sleep).
  int sleeps = 0, blocks = 0;
  unsigned int longest_sleep = 0;
  size_t own_grids_at_sleep = 0;
  uint64_t run_of_sleep = 0;
  size_t own_grids = 0; // grids of the run's own class sieved in the run
  // The call the device fails at (the nth of its kind), the calls made of each kind, and
  // whether the device has failed.
  device_call fail_at = device_call::none;
  int fail_nth = 0;
  int calls[static_cast<int>(device_call::count)] = {};
  bool device_failed = false;
  int device_syncs_failed = 0; // waits for the device that met the failure
  // What the class run did wrong, noted while it runs (its screen output is captured, and
  // with it what a failing check would print) and reported after it.
  std::vector<std::string> faults;
};

template <class... Parts> void fault(pipeline &p, const Parts &...parts) {
  std::ostringstream text;
  (text << ... << parts);
  p.faults.push_back(text.str());
}

pipeline *current = nullptr;
char stream_handles[NUM_STREAMS_MAX];

cudaStream_t fake_stream(int s) {
  return reinterpret_cast<cudaStream_t>(&stream_handles[s]);
}

int fake_stream_index(cudaStream_t stream) {
  const char *h = reinterpret_cast<const char *>(stream);
  if (current == nullptr || h < stream_handles || h >= stream_handles + NUM_STREAMS_MAX) return -1;
  return static_cast<int>(h - stream_handles);
}

int host_buffer_index(const pipeline &p, const void *ptr) {
  for (int b = 0; b < p.m->num_streams + p.m->cpu_streams; ++b) {
    if (p.m->h_ktab[b] == ptr) return b;
  }
  return -1;
}

// Carries out stream s's queued work in order: copies read their host buffer now.
void finish_stream(pipeline &p, int s) {
  const size_t words = static_cast<size_t>(p.m->threads_per_grid);
  for (const queued_op &op : p.queued[s]) {
    if (op.copy) {
      std::memcpy(op.dst, op.src, op.bytes);
    } else {
      p.launches.push_back({s, op.grid, op.k, std::vector<unsigned int>(op.ktab, op.ktab + words),
                            op.run_k, op.res});
      if (op.grid >= 0) ++p.grids[static_cast<size_t>(op.grid)].launches;
    }
  }
  p.queued[s].clear();
  p.queries[s] = 0;
}

// A kernel still queued that counts into `buffer`: the stream and the grid, or -1.
int queued_kernel_into(const pipeline &p, const void *buffer, int *grid) {
  for (int s = 0; s < p.m->num_streams; ++s) {
    for (const queued_op &op : p.queued[s]) {
      if (!op.copy && op.res == buffer) {
        *grid = op.grid;
        return s;
      }
    }
  }
  return -1;
}

// The device call `what` as the fake device answers it: after a failure every call is
// noted as a fault of the run (it should have stopped), and the call the case picks fails.
bool device_fails(pipeline &p, device_call what, const char *name) {
  if (p.device_failed) {
    if (what != device_call::device_sync)
      fault(p, "a ", name, " after the device reported an error");
    return true;
  }
  if (what == p.fail_at && ++p.calls[static_cast<int>(what)] == p.fail_nth) {
    p.device_failed = true;
    return true;
  }
  return false;
}

constexpr cudaError_t kDeviceFault = cudaErrorLaunchFailure;

// The host is about to sleep or block: it must have nothing else to do. The grids left to
// sieve are those of its own class up to k_max and, once that is sieved, those of the class
// it was told of; a waiting grid goes to any idle stream.
void check_host_may_wait(pipeline &p, const char *how) {
  const bool own_class = p.class_k == p.run_k;
  const bool sieve_left =
      own_class ? p.next_k <= p.k_max || p.next_class_k != 0 : p.next_k <= p.k_max;
  if (sieve_left && static_cast<int>(p.waiting.size()) < p.m->cpu_streams)
    fault(p, "the host ", how, " with room for a grid to sieve");
  if (p.waiting.empty()) return;
  for (int s = 0; s < p.m->num_streams; ++s) {
    if (p.queued[s].empty())
      fault(p, "the host ", how, " while stream ", s, " is idle and grid ", p.waiting.back(),
            " waits");
  }
}

// The stream a blocking wait must choose: of the streams with a kernel queued (of those that
// work on the run's own class unless a grid waits for a stream), the one whose kernel was
// queued first; -1: none.
int stream_to_block_on(const pipeline &p) {
  int best = -1;
  uint64_t first = 0;
  for (int s = 0; s < p.m->num_streams; ++s) {
    if (p.queued[s].empty() || p.queued[s].back().copy) continue;
    const queued_op &op = p.queued[s].back();
    const bool own = op.grid >= 0 && p.grids[static_cast<size_t>(op.grid)].class_k == p.run_k;
    if (!own && p.waiting.empty()) continue;
    if (best < 0 || op.order < first) {
      best = s;
      first = op.order;
    }
  }
  return best;
}

} // namespace

cudaError_t fake_memset_async(void *ptr, int value, size_t count, cudaStream_t stream) {
  if (current != nullptr && (ptr == current->m->d_RES || ptr == current->m->d_RES_next)) {
    pipeline &p = *current;
    if (stream == nullptr ? device_fails(p, device_call::clear, "clear")
                          : device_fails(p, device_call::clear_next, "clear of the next buffer"))
      return kDeviceFault;
    int grid = -1;
    if (const int s = queued_kernel_into(p, ptr, &grid); s >= 0)
      fault(p, "a result buffer cleared while the kernel of grid ", grid, " on stream ", s,
            " counts into it");
    if (value != 0 || count < sizeof(unsigned int)) fault(p, "a result buffer's count not cleared");
    p.cleared.push_back(ptr);
  }
  return real_memset_async(ptr, value, count, stream);
}

void fake_sieve_next_grid(int count, uint32_t *out, int sieve_limit) {
  if (current == nullptr) return real_sieve_next_grid(count, out, sieve_limit);
  pipeline &p = *current;
  const size_t g = p.grids.size();
  const int b = host_buffer_index(p, out);
  if (b < 0) fault(p, "grid ", g, " sieved into memory that is no host buffer");
  for (int s = 0; s < p.m->num_streams; ++s) {
    for (const queued_op &op : p.queued[s]) {
      if (op.copy && op.src == out) {
        fault(p, "grid ", g, " refills host buffer ", b, " while its copy of grid ", op.grid,
              " to stream ", s, " is queued");
      }
    }
  }
  if (static_cast<int>(p.waiting.size()) >= p.m->cpu_streams)
    fault(p, "grid ", g, " sieved while cpu_streams grids already wait");
  // Past k_max the run may only be sieving the next class, from its start.
  if (p.next_k > p.k_max) {
    if (p.next_class_k == 0 || p.class_k == p.next_class_k)
      fault(p, "grid ", g, " sieved beyond k_max with no class to go on with");
    p.class_k = p.next_k = p.next_class_k;
  }
  real_sieve_next_grid(count, out, sieve_limit);
  p.grids.push_back({b, p.next_k, std::vector<unsigned int>(out, out + count)});
  p.grids.back().class_k = p.class_k;
  p.grids.back().run_k = p.run_k;
  if (p.class_k == p.run_k) ++p.own_grids;
  p.next_k += (static_cast<uint64_t>(out[count - 1]) + 1) * CLASS_MODULUS;
  p.waiting.push_back(static_cast<int>(g));
  p.max_waiting = std::max(p.max_waiting, static_cast<int>(p.waiting.size()));
}

cudaError_t fake_memcpy_async(void *dst, const void *src, size_t count, cudaMemcpyKind kind,
                              cudaStream_t stream) {
  const int s = fake_stream_index(stream);
  if (current != nullptr && dst == current->m->h_RES) {
    // The class's results come back: nothing may still count into the buffer read.
    pipeline &p = *current;
    int grid = -1;
    if (const int q = queued_kernel_into(p, src, &grid); q >= 0)
      fault(p, "results read while the kernel of grid ", grid, " on stream ", q,
            " counts into the buffer");
    p.reads.push_back({static_cast<const unsigned int *>(src), p.run_k});
    p.cleared.erase(std::remove(p.cleared.begin(), p.cleared.end(), src), p.cleared.end());
  }
  if (s < 0) return real_memcpy_async(dst, src, count, kind, stream);
  pipeline &p = *current;
  if (device_fails(p, device_call::copy, "copy")) return kDeviceFault;
  if (kind != cudaMemcpyHostToDevice) fault(p, "copy to stream ", s, " is not host to device");
  if (count != static_cast<size_t>(p.m->threads_per_grid) * sizeof(unsigned int))
    fault(p, "copy of ", count, " bytes to stream ", s);
  if (dst != p.m->d_ktab[s]) fault(p, "stream ", s, " writes another stream's d_ktab");
  if (!p.queued[s].empty())
    fault(p, "copy queued on stream ", s, " while its kernel may still read d_ktab[", s, "]");
  // The grid the buffer holds: its latest fill, which must still be waiting (grids of
  // different classes wait apart: the one sieved last of the run's own class goes first).
  const int b = host_buffer_index(p, src);
  int grid = -1;
  for (int g = static_cast<int>(p.grids.size()) - 1; g >= 0 && grid < 0; --g) {
    if (p.grids[static_cast<size_t>(g)].buffer == b) grid = g;
  }
  const auto at = std::find(p.waiting.begin(), p.waiting.end(), grid);
  if (grid < 0 || at == p.waiting.end()) {
    fault(p, "stream ", s, " is given host buffer ", b, ", which holds no grid waiting");
    grid = -1;
  } else {
    for (const int w : p.waiting) {
      const grid_record &other = p.grids[static_cast<size_t>(w)];
      if (w > grid && other.class_k == p.grids[static_cast<size_t>(grid)].class_k) {
        fault(p, "grid ", grid, " goes to a stream before grid ", w, ", sieved after it");
      }
    }
    // The run launches grids of its own class and, once its last grid is sieved, of the
    // class it was told of.
    const uint64_t of = p.grids[static_cast<size_t>(grid)].class_k;
    if (of != p.run_k && (of != p.next_class_k || p.next_class_k == 0))
      fault(p, "grid ", grid, " of another class launched in the run of the class at ", p.run_k);
    p.waiting.erase(at);
  }
  queued_op op{true, grid};
  op.dst = static_cast<unsigned int *>(dst);
  op.src = static_cast<const unsigned int *>(src);
  op.bytes = count;
  p.queued[s].push_back(op);
  return cudaSuccess;
}

cudaError_t fake_launch(int kernel, unsigned int blocks, cudaStream_t stream, unsigned int exponent,
                        uint64_t k, const unsigned int *ktab, const start_power_t &power,
                        unsigned int *res, int bit_min) {
  const int s = fake_stream_index(stream);
  if (s < 0) return real_launch(kernel, blocks, stream, exponent, k, ktab, power, res, bit_min);
  pipeline &p = *current;
  if (device_fails(p, device_call::launch, "launch")) return kDeviceFault;
  if (ktab != p.m->d_ktab[s]) fault(p, "launch on stream ", s, " reads another stream's d_ktab");
  const int tpg = p.m->threads_per_grid;
  if (blocks != static_cast<unsigned int>((tpg + THREADS_PER_BLOCK - 1) / THREADS_PER_BLOCK))
    fault(p, "launch of ", blocks, " blocks for ", tpg, " candidates");
  if (exponent != p.m->exponent || bit_min != p.m->bit_min)
    fault(p, "launch on stream ", s, " with another exponent or bit level");
  if (res != p.m->d_RES && res != p.m->d_RES_next)
    fault(p, "launch on stream ", s, " counts into no result buffer");
  if (std::find(p.cleared.begin(), p.cleared.end(), res) == p.cleared.end())
    fault(p, "launch on stream ", s, " counts into a result buffer not cleared since its read");
  int grid = -1;
  if (p.queued[s].empty() || !p.queued[s].back().copy) {
    fault(p, "launch on stream ", s, " without a copy of its candidates before it");
  } else {
    grid = p.queued[s].back().grid;
  }
  queued_op op{false, grid};
  op.k = k;
  op.ktab = ktab;
  op.run_k = p.run_k;
  op.res = res;
  op.order = ++p.launches_queued;
  p.queued[s].push_back(op);
  return cudaSuccess;
}

cudaError_t fake_stream_query(cudaStream_t stream) {
  const int s = fake_stream_index(stream);
  if (s < 0) return real_stream_query(stream);
  pipeline &p = *current;
  if (device_fails(p, device_call::query, "query")) return kDeviceFault;
  if (p.queued[s].empty()) return cudaSuccess;
  ++p.queries[s];
  bool done = false;
  switch (p.when) {
  case schedule::when_asked:
    done = true;
    break;
  case schedule::staggered:
    done = p.queries[s] >= s + 2;
    break;
  case schedule::first_held:
    done = s != 0 || p.class_k != p.run_k || p.next_k > p.k_max;
    break;
  case schedule::random_one_in_3:
    done = p.rng() % 3 == 0;
    break;
  case schedule::slow:
    done = p.queries[s] >= 24;
    break;
  }
  if (!done) {
    ++p.busy_answers;
    return cudaErrorNotReady;
  }
  finish_stream(p, s);
  return cudaSuccess;
}

cudaError_t fake_device_synchronize() {
  if (current == nullptr) return real_device_synchronize();
  pipeline &p = *current;
  const bool fails = device_fails(p, device_call::device_sync, "device synchronisation");
  if (fails) ++p.device_syncs_failed;
  if (!fails) {
    for (int s = 0; s < NUM_STREAMS_MAX; ++s)
      finish_stream(p, s);
  }
  const cudaError_t e = real_device_synchronize();
  return fails ? kDeviceFault : e;
}

cudaError_t fake_stream_synchronize(cudaStream_t stream) {
  const int s = fake_stream_index(stream);
  if (current != nullptr && s < 0 && stream == current->m->result_stream) {
    if (device_fails(*current, device_call::sync_result, "wait for the result stream"))
      return kDeviceFault;
  }
  if (s < 0) return real_stream_synchronize(stream);
  pipeline &p = *current;
  if (device_fails(p, device_call::block, "blocking wait")) return kDeviceFault;
  ++p.blocks;
  if (p.m->device_shares_cores != 1 || p.m->allow_sleep == 1)
    fault(p, "the host blocks on stream ", s, " though it ",
          p.m->allow_sleep == 1 ? "may sleep" : "does not share its cores with the device");
  check_host_may_wait(p, "blocks");
  if (const int expected = stream_to_block_on(p); expected != s) {
    fault(p, "the host blocks on stream ", s, ", not on stream ", expected,
          ", whose kernel was queued first");
  }
  finish_stream(p, s);
  return cudaSuccess;
}

void fake_usleep(unsigned int microseconds) {
  if (current == nullptr) return real_usleep(microseconds);
  pipeline &p = *current;
  ++p.sleeps;
  if (p.m->allow_sleep != 1) fault(p, "the host sleeps without AllowSleep");
  check_host_may_wait(p, "sleeps");
  // A sleep after new work of the run is short: a stream may be idle soon.
  const bool fresh = p.run_of_sleep != p.run_k || p.own_grids != p.own_grids_at_sleep;
  if (fresh && microseconds != 1000)
    fault(p, "the host's first sleep after new work lasts ", microseconds, " us, not 1 ms");
  if (microseconds < 1000 || microseconds > 500000)
    fault(p, "the host sleeps ", microseconds, " us, beyond 1 ms ... 0.5 s");
  p.longest_sleep = std::max(p.longest_sleep, microseconds);
  p.run_of_sleep = p.run_k;
  p.own_grids_at_sleep = p.own_grids;
}

namespace {

struct pipeline_case {
  const char *name;
  int num_streams, cpu_streams;
  schedule when;
  uint64_t span; // k_max = k_start + (span - 1) * CLASS_MODULUS; 0: k_max below k_start
  host_wait wait;
};

std::ostream &operator<<(std::ostream &os, const pipeline_case &c) {
  return os << c.name;
}

class CpuSievePipeline : public ::testing::TestWithParam<pipeline_case> {};

constexpr unsigned int kExponent = 66362159;
constexpr int kSievePrimes = SIEVE_PRIMES_MIN;
constexpr int kThreadsPerGrid = 3 * THREADS_PER_BLOCK;

// No fault was recorded; else the count and the first five.
void expect_no_faults(const pipeline &p) {
  std::string first_faults;
  for (size_t i = 0; i < std::min<size_t>(p.faults.size(), 5); ++i)
    first_faults += "\n  " + p.faults[i];
  EXPECT_TRUE(p.faults.empty()) << p.faults.size() << " faults, the first:" << first_faults;
}

// The fixture itself: the case made the host wait as its settings say (that it waited in no
// other way the fakes check).
void expect_waited(const pipeline &p, host_wait wait) {
  if (wait == host_wait::blocks) {
    EXPECT_GT(p.blocks, 0) << "the host never blocked on a stream";
  } else if (wait != host_wait::polls) {
    EXPECT_GT(p.sleeps, 0) << "the host never slept";
  }
}

// The class run's buffers for a case's streams (num_streams + cpu_streams host tables, one
// device table a stream, fake streams) and a mystuff_t of M(kExponent) from 2^70 to 2^71 that
// uses them, with the sieve set up once for all cases. Room is made for the most streams, so
// that a case may change their number between runs.
struct pipeline_setup {
  std::vector<std::vector<unsigned int>> host = std::vector<std::vector<unsigned int>>(
      NUM_STREAMS_MAX + CPU_STREAMS_MAX, std::vector<unsigned int>(kThreadsPerGrid));
  std::vector<std::vector<unsigned int>> device = std::vector<std::vector<unsigned int>>(
      NUM_STREAMS_MAX, std::vector<unsigned int>(kThreadsPerGrid));
  mystuff_t m;

  pipeline_setup(int num_streams, int cpu_streams, host_wait wait) {
    static const bool sieve_ready = [] {
      sieve_setup();
      return true;
    }();
    (void)sieve_ready;
    mystuff_init(&m);
    m.exponent = kExponent;
    m.bit_min = 70;
    m.bit_max = m.stage_bit_max = 71;
    m.num_streams = num_streams;
    m.cpu_streams = cpu_streams;
    m.threads_per_grid = kThreadsPerGrid;
    m.sieve_primes = kSievePrimes;
    m.sieve_primes_adjust = 0;
    m.allow_sleep = wait == host_wait::sleeps || wait == host_wait::sleeps_on_shared_cores;
    m.device_shares_cores = wait == host_wait::blocks || wait == host_wait::sleeps_on_shared_cores;
    m.verbosity = 0;
    for (int b = 0; b < NUM_STREAMS_MAX + CPU_STREAMS_MAX; ++b)
      m.h_ktab[b] = host[static_cast<size_t>(b)].data();
    for (int s = 0; s < NUM_STREAMS_MAX; ++s) {
      m.d_ktab[s] = device[static_cast<size_t>(s)].data();
      m.streams[s] = fake_stream(s);
    }
  }
  // The result buffers and the (real) result stream, false when an allocation fails.
  bool allocate_results() {
    return cudaHostAlloc(&m.h_RES, RESULT_BYTES, 0) == cudaSuccess &&
           cudaMalloc(&m.d_RES, RESULT_BYTES) == cudaSuccess &&
           cudaMalloc(&m.d_RES_next, RESULT_BYTES) == cudaSuccess &&
           cudaStreamCreate(&m.result_stream) == cudaSuccess;
  }
  ~pipeline_setup() {
    cudaFree(m.d_RES);
    cudaFree(m.d_RES_next);
    cudaFreeHost(m.h_RES);
    if (m.result_stream != nullptr) cudaStreamDestroy(m.result_stream);
  }
};

// The class from k_start as the runs tested it, M(exponent) sieved with sieve_primes: its
// grids in sieve order (those of a run that dropped them start over at k_start) were each
// launched once, with their k and offsets, into the buffer that its run read, and together
// test the survivors (GMP) up to the grid that passes k_max.
void expect_class_tested_once(const pipeline &p, uint64_t k_start, uint64_t k_max,
                              unsigned int exponent, int sieve_primes) {
  std::vector<const grid_record *> grids;
  for (const grid_record &g : p.grids) {
    if (g.class_k != k_start) continue;
    if (g.k_base == k_start) grids.clear();
    grids.push_back(&g);
  }
  ASSERT_FALSE(grids.empty());
  const auto read = std::find_if(p.reads.begin(), p.reads.end(),
                                 [&](const result_read &r) { return r.run_k == k_start; });
  ASSERT_NE(read, p.reads.end()) << "the class's results were never read";
  std::vector<uint64_t> tested;
  for (const grid_record *g : grids) {
    EXPECT_EQ(g->launches, 1) << "a grid from k " << g->k_base << " launched " << g->launches
                              << " times";
    for (const launch_record &l : p.launches) {
      if (&p.grids[static_cast<size_t>(l.grid)] != g) continue;
      EXPECT_EQ(l.k, g->k_base);
      EXPECT_TRUE(l.read == g->offsets) << "the kernel read other offsets than the sieve wrote";
      EXPECT_EQ(l.res, read->buffer) << "a kernel counted into another buffer than was read";
      for (unsigned int offset : l.read)
        tested.push_back((l.k - k_start) / CLASS_MODULUS + offset);
    }
  }
  EXPECT_LE(grids.back()->k_base, k_max) << "a grid sieved beyond k_max";
  const uint64_t end =
      grids.back()->k_base + (uint64_t{grids.back()->offsets.back()} + 1) * CLASS_MODULUS;
  EXPECT_GT(end, k_max) << "the class ended before k_max";
  const auto primes =
      oracle::without_class_primes(oracle::cpu_sieve_primes(exponent, sieve_primes), CLASS_MODULUS);
  const auto expected = oracle::alive_offsets(
      oracle::survivors(exponent, k_start, primes, (end - k_start) / CLASS_MODULUS, CLASS_MODULUS));
  EXPECT_TRUE(tested == expected) << tested.size() << " candidates tested, " << expected.size()
                                  << " survivors in the class";
}

TEST_P(CpuSievePipeline, EveryGridLaunchedOnceWithItsOwnBufferAndK) {
  const pipeline_case &c = GetParam();
  pipeline_setup setup(c.num_streams, c.cpu_streams, c.wait);
  ASSERT_TRUE(setup.allocate_results());
  mystuff_t &m = setup.m;

  // An active class of k around 2^40 (f near 2^67).
  uint64_t k_start = (uint64_t{1} << 40) / CLASS_MODULUS * CLASS_MODULUS;
  while (!oracle::may_hold_factors(kExponent, k_start, CLASS_MODULUS))
    ++k_start;
  const uint64_t k_max =
      c.span == 0 ? k_start - CLASS_MODULUS : k_start + (c.span - 1) * CLASS_MODULUS;
  testsupport::stdout_capture out;
  sieve_start_class_for(&m, k_start);

  pipeline p;
  p.m = &m;
  p.when = c.when;
  p.next_k = p.class_k = p.run_k = k_start;
  p.k_max = k_max;
  current = &p;
  const int found = run_class_cpu_sieve(k_start, k_max, &m, KERNEL_BARRETT76_MUL32);
  out.finish();
  current = nullptr;

  expect_no_faults(p);
  EXPECT_EQ(found, 0); // no kernel ran
  EXPECT_EQ(m.class_grids, static_cast<int>(p.grids.size()));
  EXPECT_LE(p.max_waiting, c.cpu_streams);
  EXPECT_TRUE(p.waiting.empty()) << p.waiting.size() << " grids never went to a stream";
  if (c.span == 0) {
    EXPECT_TRUE(p.grids.empty());
    EXPECT_TRUE(p.launches.empty());
    return;
  }
  // The fixture itself: every buffer comes round at least twice, the schedule holds streams
  // busy when it should, and the host waited as set.
  ASSERT_GE(p.grids.size(), static_cast<size_t>(2 * (c.num_streams + c.cpu_streams)));
  if (c.when != schedule::when_asked) {
    EXPECT_GT(p.busy_answers, 0);
  }
  expect_waited(p, c.wait);
  // On a slow device the sleeps grow to their longest: the host does not wake every
  // millisecond for minutes.
  if (c.when == schedule::slow && p.sleeps > 0) {
    EXPECT_EQ(p.longest_sleep, 500000u);
  }

  // The grids tile the class from k_start and end with the one that passes k_max.
  EXPECT_EQ(p.grids.front().k_base, k_start);
  EXPECT_LE(p.grids.back().k_base, k_max) << "a grid sieved beyond k_max";
  EXPECT_GT(p.next_k, k_max) << "the class ended before k_max";

  for (size_t g = 0; g < p.grids.size(); ++g)
    EXPECT_EQ(p.grids[g].launches, 1)
        << "grid " << g << " launched " << p.grids[g].launches << " times";
  ASSERT_EQ(p.launches.size(), p.grids.size());

  // What the kernels read, put in the order of the grids, is the class's survivors.
  std::vector<const launch_record *> by_grid(p.grids.size(), nullptr);
  for (const launch_record &l : p.launches) {
    ASSERT_GE(l.grid, 0);
    const grid_record &g = p.grids[static_cast<size_t>(l.grid)];
    EXPECT_EQ(l.k, g.k_base) << "grid " << l.grid << " launched with the k of another grid";
    EXPECT_TRUE(l.read == g.offsets) << "the kernel of grid " << l.grid << " on stream " << l.stream
                                     << " read other offsets than the sieve wrote";
    by_grid[static_cast<size_t>(l.grid)] = &l;
  }
  std::vector<uint64_t> tested; // offsets j of k = k_start + j * CLASS_MODULUS
  for (const launch_record *l : by_grid) {
    ASSERT_NE(l, nullptr);
    for (unsigned int offset : l->read)
      tested.push_back((l->k - k_start) / CLASS_MODULUS + offset);
  }
  const uint64_t span = (p.next_k - k_start) / CLASS_MODULUS;
  const auto primes = oracle::without_class_primes(
      oracle::cpu_sieve_primes(kExponent, kSievePrimes), CLASS_MODULUS);
  const auto expected =
      oracle::alive_offsets(oracle::survivors(kExponent, k_start, primes, span, CLASS_MODULUS));
  EXPECT_TRUE(tested == expected) << tested.size() << " candidates tested, " << expected.size()
                                  << " survivors in the class";
}

// About 26 grids of 768 candidates: the class spans 70000 multipliers, a quarter of which
// survive the sieve (55 grids for 150000, so that each of 15 buffers comes round twice).
INSTANTIATE_TEST_SUITE_P(
    Schedules, CpuSievePipeline,
    ::testing::Values(
        pipeline_case{"one_stream_one_waiting", 1, 1, schedule::staggered, 70000, host_wait::polls},
        pipeline_case{"defaults_streams_idle_when_asked", 3, 3, schedule::when_asked, 70000,
                      host_wait::polls},
        pipeline_case{"streams_finish_at_different_paces", 3, 2, schedule::staggered, 70000,
                      host_wait::polls},
        pipeline_case{"one_stream_busy_for_the_whole_class", 4, 3, schedule::first_held, 70000,
                      host_wait::polls},
        pipeline_case{"more_waiting_than_streams_random", 2, CPU_STREAMS_MAX,
                      schedule::random_one_in_3, 70000, host_wait::polls},
        pipeline_case{"most_streams_random", NUM_STREAMS_MAX, CPU_STREAMS_MAX,
                      schedule::random_one_in_3, 150000, host_wait::polls},
        pipeline_case{"class_starting_past_k_max", 3, 3, schedule::when_asked, 0, host_wait::polls},
        pipeline_case{"sleeps_streams_at_different_paces", 3, 2, schedule::staggered, 70000,
                      host_wait::sleeps},
        pipeline_case{"sleeps_up_to_half_a_second_on_a_slow_device", 2, 2, schedule::slow, 70000,
                      host_wait::sleeps},
        pipeline_case{"sleep_wins_over_blocking_on_shared_cores", 3, 3, schedule::staggered, 70000,
                      host_wait::sleeps_on_shared_cores},
        pipeline_case{"blocks_on_shared_cores_streams_idle_when_asked", 3, 3, schedule::when_asked,
                      70000, host_wait::blocks},
        pipeline_case{"blocks_streams_at_different_paces", 3, 2, schedule::staggered, 70000,
                      host_wait::blocks},
        pipeline_case{"blocks_one_stream_busy_for_the_whole_class", 4, 3, schedule::first_held,
                      70000, host_wait::blocks},
        pipeline_case{"blocks_more_waiting_than_streams_random", 2, CPU_STREAMS_MAX,
                      schedule::random_one_in_3, 70000, host_wait::blocks}),
    [](const ::testing::TestParamInfo<pipeline_case> &info) {
      return std::string(info.param.name);
    });

// Two classes in a row, as tf runs them: the first run is told the class after it and may sieve
// and launch that class's first grids while its own kernels finish; the run that follows for
// that class with the same settings takes them over. A run for any other class, or with
// anything else changed that the grids depend on, drops them (their kernels are never read)
// and sieves its own class afresh.
enum class second_run {
  next_class,            // the class the first run was told of, nothing changed
  another_class,         // another class (a stop, a class run again)
  next_class_other_kmax, // the next class of another range end
  next_class_tuned,      // SievePrimes tuned after the first class
  next_class_other_exponent,
  next_class_other_grid_size,
  next_class_fewer_streams,
  next_class_fewer_waiting,
};

struct carry_case {
  const char *name;
  schedule when;
  int num_streams, cpu_streams;
  second_run second;
  host_wait wait;
  uint64_t span = 30000; // of the range: about 12 grids a class, 1 for 2000
};

std::ostream &operator<<(std::ostream &os, const carry_case &c) {
  return os << c.name;
}

class CpuSievePipelineNextClass : public ::testing::TestWithParam<carry_case> {};

// The first k of the n-th active class of M(exponent) from k0 on.
uint64_t active_class(uint64_t k0, int n, unsigned int exponent = kExponent) {
  for (uint64_t k = k0;; ++k) {
    if (oracle::may_hold_factors(exponent, k, CLASS_MODULUS) && n-- == 0) return k;
  }
}

// A prime exponent above kExponent for which the class of k_class is active too.
unsigned int other_exponent(uint64_t k_class) {
  for (unsigned int e = kExponent + 2;; e += 2) {
    if (mpz_probab_prime_p(mpz_class(e).get_mpz_t(), 30) != 0 &&
        oracle::may_hold_factors(e, k_class, CLASS_MODULUS))
      return e;
  }
}

// The classes of the range from kRangeStart on, up to kRangeEnd unless a case says otherwise.
constexpr uint64_t kRangeStart = (uint64_t{1} << 40) / CLASS_MODULUS * CLASS_MODULUS;
constexpr uint64_t kRangeEnd = kRangeStart + 30000 * uint64_t{CLASS_MODULUS};

TEST_P(CpuSievePipelineNextClass, EachClassTestsItsSurvivorsInItsOwnRunOnce) {
  const carry_case &c = GetParam();
  pipeline_setup setup(c.num_streams, c.cpu_streams, c.wait);
  ASSERT_TRUE(setup.allocate_results());
  mystuff_t &m = setup.m;

  const uint64_t first = active_class(kRangeStart, 0), next = active_class(kRangeStart, 1);
  const uint64_t second =
      c.second == second_run::another_class ? active_class(kRangeStart, 2) : next;
  const uint64_t k_max = kRangeStart + c.span * CLASS_MODULUS;
  const uint64_t second_k_max = c.second == second_run::next_class_other_kmax
                                    ? k_max + 6000 * uint64_t{CLASS_MODULUS}
                                    : k_max;
  const bool takes_over = c.second == second_run::next_class;

  pipeline p;
  p.m = &m;
  p.when = c.when;
  current = &p;
  testsupport::stdout_capture out;
  for (const uint64_t k_start : {first, second}) {
    const bool is_first = k_start == first;
    if (!is_first) {
      switch (c.second) {
      case second_run::next_class_tuned:
        m.sieve_primes = kSievePrimes * 9 / 8;
        break;
      case second_run::next_class_other_exponent:
        m.exponent = other_exponent(next);
        break;
      case second_run::next_class_other_grid_size:
        m.threads_per_grid = 2 * THREADS_PER_BLOCK;
        break;
      case second_run::next_class_fewer_streams:
        m.num_streams = c.num_streams - 1;
        break;
      case second_run::next_class_fewer_waiting:
        m.cpu_streams = c.cpu_streams - 1;
        break;
      default:
        break;
      }
    }
    m.next_class_k = is_first ? next : 0;
    sieve_start_class_for(&m, k_start);
    if (is_first || !takes_over) {
      p.next_k = p.class_k = k_start;
      // What waits of another class is dropped with its buffers.
      p.waiting.clear();
    }
    p.run_k = k_start;
    p.k_max = is_first ? k_max : second_k_max;
    p.next_class_k = m.next_class_k;
    EXPECT_EQ(run_class_cpu_sieve(k_start, p.k_max, &m, KERNEL_BARRETT76_MUL32), 0);
  }
  out.finish();
  current = nullptr;

  expect_no_faults(p);
  expect_waited(p, c.wait);
  EXPECT_TRUE(p.waiting.empty()) << p.waiting.size() << " grids never went to a stream";
  // The fixture itself: the first run did sieve grids of the class after it.
  const auto of_next = std::count_if(p.grids.begin(), p.grids.end(),
                                     [&](const grid_record &g) { return g.class_k == next; });
  ASSERT_GT(of_next, 0) << "no grid of the next class was sieved ahead";

  {
    SCOPED_TRACE("first class");
    expect_class_tested_once(p, first, k_max, kExponent, kSievePrimes);
  }
  {
    SCOPED_TRACE("second class");
    expect_class_tested_once(p, second, second_k_max, m.exponent, m.sieve_primes);
  }
  EXPECT_EQ(p.reads.size(), 2u) << "a run read its results more or less than once";
  // The fixture again: the first run launched some of the next class's grids itself.
  const auto ahead =
      std::count_if(p.launches.begin(), p.launches.end(), [&](const launch_record &l) {
        return l.run_k == first && p.grids[static_cast<size_t>(l.grid)].class_k == next;
      });
  EXPECT_GT(ahead, 0) << "no grid of the next class was launched before its run";
  // The grids the first run sieved ahead were dropped unless the second took them over: none
  // was launched twice or by the second run.
  if (!takes_over) {
    for (const grid_record &g : p.grids) {
      if (g.class_k == next && g.run_k == first) {
        EXPECT_LE(g.launches, 1);
      }
    }
    for (const launch_record &l : p.launches) {
      const grid_record &g = p.grids[static_cast<size_t>(l.grid)];
      if (g.class_k == next && g.run_k == first) {
        EXPECT_EQ(l.run_k, first);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, CpuSievePipelineNextClass,
    ::testing::Values(
        carry_case{"next_class_runs_defaults_first_stream_held", schedule::first_held, 3, 3,
                   second_run::next_class, host_wait::polls},
        carry_case{"next_class_runs_random", schedule::random_one_in_3, 4, CPU_STREAMS_MAX,
                   second_run::next_class, host_wait::polls},
        carry_case{"next_class_runs_one_stream_one_waiting", schedule::staggered, 1, 1,
                   second_run::next_class, host_wait::polls},
        carry_case{"next_class_runs_with_grids_still_waiting", schedule::staggered, 1, 3,
                   second_run::next_class, host_wait::polls},
        carry_case{"next_class_runs_with_grids_still_waiting_blocking", schedule::slow, 1,
                   CPU_STREAMS_MAX, second_run::next_class, host_wait::blocks},
        carry_case{"next_class_runs_blocking_one_stream_one_waiting", schedule::staggered, 1, 1,
                   second_run::next_class, host_wait::blocks},
        carry_case{"next_class_runs_classes_of_one_grid", schedule::staggered, 3, 3,
                   second_run::next_class, host_wait::polls, 2000},
        carry_case{"next_class_runs_classes_of_one_grid_blocking", schedule::staggered, 3, 3,
                   second_run::next_class, host_wait::blocks, 2000},
        carry_case{"next_class_runs_blocking", schedule::staggered, 3, 3, second_run::next_class,
                   host_wait::blocks},
        carry_case{"next_class_runs_blocking_random", schedule::random_one_in_3, 4, CPU_STREAMS_MAX,
                   second_run::next_class, host_wait::blocks},
        carry_case{"next_class_runs_sleeping", schedule::random_one_in_3, 3, 3,
                   second_run::next_class, host_wait::sleeps},
        carry_case{"another_class_runs_first_stream_held", schedule::first_held, 3, 3,
                   second_run::another_class, host_wait::polls},
        carry_case{"another_class_runs_blocking", schedule::staggered, 3, 3,
                   second_run::another_class, host_wait::blocks},
        carry_case{"next_class_of_another_range_end", schedule::staggered, 3, 3,
                   second_run::next_class_other_kmax, host_wait::polls},
        carry_case{"next_class_after_sieve_primes_tuned", schedule::staggered, 3, 3,
                   second_run::next_class_tuned, host_wait::polls},
        carry_case{"next_class_of_another_exponent", schedule::staggered, 3, 3,
                   second_run::next_class_other_exponent, host_wait::polls},
        carry_case{"next_class_with_smaller_grids", schedule::staggered, 3, 3,
                   second_run::next_class_other_grid_size, host_wait::polls},
        carry_case{"next_class_with_fewer_streams", schedule::staggered, 3, 3,
                   second_run::next_class_fewer_streams, host_wait::polls},
        carry_case{"next_class_with_fewer_waiting_grids", schedule::staggered, 3, 3,
                   second_run::next_class_fewer_waiting, host_wait::polls}),
    [](const ::testing::TestParamInfo<carry_case> &info) { return std::string(info.param.name); });

// A device error in either of two runs, the first told of the class the second runs: the run
// that meets it queues nothing more, waits for the device (whose wait fails too, as a GPU's
// does after a fault), returns CLASS_DEVICE_ERROR and reads no results. A first run that
// failed carries nothing: once the device is back, the second sieves its class afresh.
struct fault_case {
  const char *name;
  device_call call; // the call that fails, the nth of its kind
  int nth;
  host_wait wait;
  bool other_k_max; // the second run is for another range end, so it drops the carry
  int failing_run;  // 1 or 2
};

std::ostream &operator<<(std::ostream &os, const fault_case &c) {
  return os << c.name;
}

class CpuSievePipelineDeviceFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(CpuSievePipelineDeviceFault, RunStopsWaitsAndCarriesNothing) {
  const fault_case &c = GetParam();
  pipeline_setup setup(3, 3, c.wait);
  ASSERT_TRUE(setup.allocate_results());
  mystuff_t &m = setup.m;
  const uint64_t first = active_class(kRangeStart, 0), next = active_class(kRangeStart, 1);
  const uint64_t second_k_max =
      c.other_k_max ? kRangeEnd + 6000 * uint64_t{CLASS_MODULUS} : kRangeEnd;

  pipeline p;
  p.m = &m;
  p.when = schedule::staggered;
  p.fail_at = c.call;
  p.fail_nth = c.nth;
  current = &p;
  testsupport::stdout_capture out;

  m.next_class_k = next;
  sieve_start_class_for(&m, first);
  p.next_k = p.class_k = p.run_k = first;
  p.k_max = kRangeEnd;
  p.next_class_k = next;
  const int found_first = run_class_cpu_sieve(first, kRangeEnd, &m, KERNEL_BARRETT76_MUL32);
  const bool failed_first = p.device_failed;
  const int syncs_first = p.device_syncs_failed;
  if (failed_first) {
    // The device comes back (a reset): what it had queued is gone.
    p.device_failed = false;
    p.fail_at = device_call::none;
    for (std::deque<queued_op> &q : p.queued)
      q.clear();
  }

  m.next_class_k = 0;
  sieve_start_class_for(&m, next);
  if (failed_first || c.other_k_max) {
    p.next_k = p.class_k = next;
    p.waiting.clear();
  }
  p.run_k = next;
  p.k_max = second_k_max;
  p.next_class_k = 0;
  const int found_second = run_class_cpu_sieve(next, second_k_max, &m, KERNEL_BARRETT76_MUL32);
  const std::string text = out.finish();
  current = nullptr;

  expect_no_faults(p);
  ASSERT_EQ(failed_first      ? 1
            : p.device_failed ? 2
                              : 0,
            c.failing_run)
      << "the fault was not met in the run the case expects";
  const uint64_t failing_k = c.failing_run == 1 ? first : next;
  EXPECT_EQ(c.failing_run == 1 ? found_first : found_second, CLASS_DEVICE_ERROR);
  EXPECT_GE(c.failing_run == 1 ? syncs_first : p.device_syncs_failed, 1)
      << "the failed run did not wait for the device";
  EXPECT_NE(text.find("per class final cudaThreadSynchronize failed!\n"), std::string::npos);
  for (const result_read &r : p.reads)
    EXPECT_NE(r.run_k, failing_k) << "the failed run read results";
  if (c.failing_run == 1) {
    EXPECT_EQ(found_second, 0);
    expect_class_tested_once(p, next, second_k_max, kExponent, kSievePrimes);
  } else {
    EXPECT_EQ(found_first, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CpuSievePipelineDeviceFault,
    ::testing::Values(
        fault_case{"clear_of_the_result_buffer", device_call::clear, 1, host_wait::polls, false, 1},
        fault_case{"stream_query", device_call::query, 5, host_wait::polls, false, 1},
        fault_case{"copy_of_a_grid", device_call::copy, 4, host_wait::polls, false, 1},
        fault_case{"kernel_launch", device_call::launch, 4, host_wait::polls, false, 1},
        fault_case{"clear_of_the_next_result_buffer", device_call::clear_next, 1, host_wait::polls,
                   false, 1},
        fault_case{"wait_for_the_next_clear", device_call::sync_result, 1, host_wait::polls, false,
                   1},
        fault_case{"blocking_wait_for_a_stream", device_call::block, 1, host_wait::blocks, false,
                   2},
        fault_case{"last_wait_of_the_class", device_call::device_sync, 1, host_wait::polls, false,
                   2},
        fault_case{"wait_before_dropping_the_carried_grids", device_call::device_sync, 1,
                   host_wait::polls, true, 2}),
    [](const ::testing::TestParamInfo<fault_case> &info) { return std::string(info.param.name); });

} // namespace
