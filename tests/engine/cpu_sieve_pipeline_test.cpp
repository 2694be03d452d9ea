// The stream pipeline of the CPU-sieve class run, watched call by call. The link replaces
// the class run's device calls (see CMakeLists.txt): the stream query, the copy of a sieved
// grid to the device, the kernel launch and the device synchronisation go to the fake device
// below, while the sieve is the real one, observed. A fake stream carries out its queued copy
// and launch only when the case's schedule lets it finish, and the copy reads its host buffer
// only then, at the latest moment a real device may. Over schedules from "every stream idle
// when asked" to "one stream busy for the whole class", the run must keep what the class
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
//     into the buffer its read reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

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

// The linker names follow the signatures; these keep the declarations above in step with the
// headers (a changed return type would not change the name).
static_assert(std::is_same_v<decltype(&sieve_next_grid), decltype(&real_sieve_next_grid)>);
static_assert(std::is_same_v<decltype(&cudaMemcpyAsync), decltype(&real_memcpy_async)>);
static_assert(std::is_same_v<cudaError_t (*)(void *, int, size_t, cudaStream_t),
                             decltype(&real_memset_async)>);
static_assert(std::is_same_v<decltype(&launch_cpu_sieve_kernel), decltype(&real_launch)>);
static_assert(std::is_same_v<decltype(&cudaDeviceSynchronize), decltype(&real_device_synchronize)>);
static_assert(std::is_same_v<cudaError_t (*)(cudaStream_t), decltype(&real_stream_query)>);

namespace {

// When a busy fake stream finishes its queued work.
enum class schedule {
  when_asked,      // at the first query after the work was queued
  staggered,       // stream s at the (s + 2)-th query
  first_held,      // stream 0 only once the run's own class is sieved to its end (or at the
                   // device synchronisation), the others when asked
  random_one_in_3, // each query with probability 1/3
};

struct grid_record { // one sieve_next_grid call
  int buffer;        // index into h_ktab
  uint64_t k_base;   // the k the grid's offsets count from
  std::vector<unsigned int> offsets;
  int launches = 0;
  uint64_t class_k = 0; // the first k of the class it belongs to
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

} // namespace

cudaError_t fake_memset_async(void *ptr, int value, size_t count, cudaStream_t stream) {
  if (current != nullptr && (ptr == current->m->d_RES || ptr == current->m->d_RES_next)) {
    pipeline &p = *current;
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
  p.queued[s].push_back(op);
  return cudaSuccess;
}

cudaError_t fake_stream_query(cudaStream_t stream) {
  const int s = fake_stream_index(stream);
  if (s < 0) return real_stream_query(stream);
  pipeline &p = *current;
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
  }
  if (!done) {
    ++p.busy_answers;
    return cudaErrorNotReady;
  }
  finish_stream(p, s);
  return cudaSuccess;
}

cudaError_t fake_device_synchronize() {
  if (current != nullptr) {
    for (int s = 0; s < current->m->num_streams; ++s)
      finish_stream(*current, s);
  }
  return real_device_synchronize();
}

namespace {

struct pipeline_case {
  const char *name;
  int num_streams, cpu_streams;
  schedule when;
  uint64_t span; // k_max = k_start + (span - 1) * CLASS_MODULUS; 0: k_max below k_start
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

// The class run's buffers for a case's streams (num_streams + cpu_streams host tables, one
// device table a stream, fake streams) and a mystuff_t of M(kExponent) from 2^70 to 2^71 that
// uses them, with the sieve set up once for all cases.
struct pipeline_setup {
  std::vector<std::vector<unsigned int>> host = std::vector<std::vector<unsigned int>>(
      NUM_STREAMS_MAX + CPU_STREAMS_MAX, std::vector<unsigned int>(kThreadsPerGrid));
  std::vector<std::vector<unsigned int>> device = std::vector<std::vector<unsigned int>>(
      NUM_STREAMS_MAX, std::vector<unsigned int>(kThreadsPerGrid));
  mystuff_t m;

  pipeline_setup(int num_streams, int cpu_streams) {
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
    m.allow_sleep = 0;
    m.verbosity = 0;
    for (int b = 0; b < num_streams + cpu_streams; ++b)
      m.h_ktab[b] = host[static_cast<size_t>(b)].data();
    for (int s = 0; s < num_streams; ++s) {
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

TEST_P(CpuSievePipeline, EveryGridLaunchedOnceWithItsOwnBufferAndK) {
  const pipeline_case &c = GetParam();
  pipeline_setup setup(c.num_streams, c.cpu_streams);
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
  // The fixture itself: every buffer comes round at least twice, and the schedule holds
  // streams busy when it should.
  ASSERT_GE(p.grids.size(), static_cast<size_t>(2 * (c.num_streams + c.cpu_streams)));
  if (c.when != schedule::when_asked) {
    EXPECT_GT(p.busy_answers, 0);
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

// Two classes in a row, as tf runs them: the first run is told the class after it and may sieve
// and launch that class's first grids while its own kernels finish; the run that follows for
// that class takes them over, the run for any other class drops them (its kernels are never
// read) and sieves its own class afresh.
struct carry_case {
  const char *name;
  schedule when;
  int num_streams, cpu_streams;
  bool next_runs; // the second run is for the class the first was told of; else another
};

std::ostream &operator<<(std::ostream &os, const carry_case &c) {
  return os << c.name;
}

class CpuSievePipelineNextClass : public ::testing::TestWithParam<carry_case> {};

// The first k of the n-th active class from k0 on.
uint64_t active_class(uint64_t k0, int n) {
  for (uint64_t k = k0;; ++k) {
    if (oracle::may_hold_factors(kExponent, k, CLASS_MODULUS) && n-- == 0) return k;
  }
}

TEST_P(CpuSievePipelineNextClass, EachClassTestsItsSurvivorsInItsOwnRunOnce) {
  const carry_case &c = GetParam();
  pipeline_setup setup(c.num_streams, c.cpu_streams);
  ASSERT_TRUE(setup.allocate_results());
  mystuff_t &m = setup.m;

  // Classes of the range k0 ... k_max, about 12 grids each; the first run is told of `next`.
  const uint64_t k0 = (uint64_t{1} << 40) / CLASS_MODULUS * CLASS_MODULUS;
  const uint64_t k_max = k0 + 30000 * uint64_t{CLASS_MODULUS};
  const uint64_t first = active_class(k0, 0), next = active_class(k0, 1);
  const uint64_t second = c.next_runs ? next : active_class(k0, 2);

  pipeline p;
  p.m = &m;
  p.when = c.when;
  p.k_max = k_max;
  current = &p;
  testsupport::stdout_capture out;
  for (const uint64_t k_start : {first, second}) {
    m.next_class_k = k_start == first ? next : 0;
    const bool fresh = p.next_class_k != k_start;
    sieve_start_class_for(&m, k_start);
    if (fresh) {
      p.next_k = p.class_k = k_start;
      // What waits of another class is dropped with its buffers.
      p.waiting.clear();
    }
    p.run_k = k_start;
    p.next_class_k = m.next_class_k;
    EXPECT_EQ(run_class_cpu_sieve(k_start, k_max, &m, KERNEL_BARRETT76_MUL32), 0);
  }
  out.finish();
  current = nullptr;

  expect_no_faults(p);
  EXPECT_TRUE(p.waiting.empty()) << p.waiting.size() << " grids never went to a stream";
  // The fixture itself: the first run did sieve grids of the class after it.
  const auto of_next = std::count_if(p.grids.begin(), p.grids.end(),
                                     [&](const grid_record &g) { return g.class_k == next; });
  ASSERT_GT(of_next, 0) << "no grid of the next class was sieved ahead";

  const auto primes = oracle::without_class_primes(
      oracle::cpu_sieve_primes(kExponent, kSievePrimes), CLASS_MODULUS);
  for (const uint64_t k_start : {first, second}) {
    SCOPED_TRACE(k_start == first ? "first class" : "second class");
    // Its grids in sieve order; those of the run that dropped them start over at k_start.
    std::vector<const grid_record *> grids;
    for (const grid_record &g : p.grids) {
      if (g.class_k != k_start) continue;
      if (g.k_base == k_start) grids.clear();
      grids.push_back(&g);
    }
    ASSERT_FALSE(grids.empty());
    // Its run read one result buffer, the one all its kernels counted into.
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
    EXPECT_LE(grids.back()->k_base, k_max);
    const uint64_t end =
        grids.back()->k_base + (uint64_t{grids.back()->offsets.back()} + 1) * CLASS_MODULUS;
    EXPECT_GT(end, k_max) << "the class ended before k_max";
    const auto expected = oracle::alive_offsets(oracle::survivors(
        kExponent, k_start, primes, (end - k_start) / CLASS_MODULUS, CLASS_MODULUS));
    EXPECT_TRUE(tested == expected)
        << tested.size() << " candidates tested, " << expected.size() << " survivors in the class";
  }
  EXPECT_EQ(p.reads.size(), 2u) << "a run read its results more or less than once";
  // The fixture again: the first run launched some of the next class's grids itself.
  const auto ahead =
      std::count_if(p.launches.begin(), p.launches.end(), [&](const launch_record &l) {
        return l.run_k == first && p.grids[static_cast<size_t>(l.grid)].class_k == next;
      });
  EXPECT_GT(ahead, 0) << "no grid of the next class was launched before its run";
  // The grids the first run sieved of a class that did not run next were dropped: none was
  // launched twice or by the second run.
  if (!c.next_runs) {
    for (const grid_record &g : p.grids) {
      if (g.class_k == next) {
        EXPECT_LE(g.launches, 1);
      }
    }
    for (const launch_record &l : p.launches) {
      if (p.grids[static_cast<size_t>(l.grid)].class_k == next) {
        EXPECT_EQ(l.run_k, first);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, CpuSievePipelineNextClass,
    ::testing::Values(
        carry_case{"next_class_runs_defaults_first_stream_held", schedule::first_held, 3, 3, true},
        carry_case{"next_class_runs_random", schedule::random_one_in_3, 4, CPU_STREAMS_MAX, true},
        carry_case{"next_class_runs_one_stream_one_waiting", schedule::staggered, 1, 1, true},
        carry_case{"another_class_runs_first_stream_held", schedule::first_held, 3, 3, false}),
    [](const ::testing::TestParamInfo<carry_case> &info) { return std::string(info.param.name); });

// About 26 grids of 768 candidates: the class spans 70000 multipliers, a quarter of which
// survive the sieve (55 grids for 150000, so that each of 15 buffers comes round twice).
INSTANTIATE_TEST_SUITE_P(
    Schedules, CpuSievePipeline,
    ::testing::Values(
        pipeline_case{"one_stream_one_waiting", 1, 1, schedule::staggered, 70000},
        pipeline_case{"defaults_streams_idle_when_asked", 3, 3, schedule::when_asked, 70000},
        pipeline_case{"streams_finish_at_different_paces", 3, 2, schedule::staggered, 70000},
        pipeline_case{"one_stream_busy_for_the_whole_class", 4, 3, schedule::first_held, 70000},
        pipeline_case{"more_waiting_than_streams_random", 2, CPU_STREAMS_MAX,
                      schedule::random_one_in_3, 70000},
        pipeline_case{"most_streams_random", NUM_STREAMS_MAX, CPU_STREAMS_MAX,
                      schedule::random_one_in_3, 150000},
        pipeline_case{"class_starting_past_k_max", 3, 3, schedule::when_asked, 0}),
    [](const ::testing::TestParamInfo<pipeline_case> &info) {
      return std::string(info.param.name);
    });

} // namespace
