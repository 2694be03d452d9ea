// Stream semantics of the host device: work of one stream runs in order, the legacy
// default stream orders against every other stream, launches are asynchronous (the host
// thread runs on while a kernel runs; cudaStreamQuery says not-ready, then success), and a
// failure of queued work is reported by the next synchronisation. Events capture the work
// queued before their record, which the host can query and wait for and other streams can
// wait for.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/device.h"
#include "gpu/launch.h"

namespace {

// One thread appends `tag` to a log, after waiting until *gate is nonzero.
__global__ void append_when_open(const std::atomic<int> *gate, std::atomic<unsigned> *log_size,
                                 unsigned *log, unsigned tag) {
  while (gate->load() == 0)
    std::this_thread::yield();
  log[log_size->fetch_add(1)] = tag;
}

struct order_log {
  std::atomic<unsigned> *size;
  unsigned *entries;
  std::atomic<int> open{1};
  order_log() {
    cudaMalloc(&size, sizeof *size);
    new (size) std::atomic<unsigned>(0);
    cudaMalloc(&entries, 64 * sizeof(unsigned));
  }
  ~order_log() {
    cudaFree(size);
    cudaFree(entries);
  }
  std::vector<unsigned> read() {
    std::vector<unsigned> v(entries, entries + size->load());
    return v;
  }
};

TEST(StreamOrder, OneStreamRunsInSubmissionOrder) {
  cudaStream_t s;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  order_log log;
  std::atomic<int> closed{0};
  // The first launch blocks until opened; the later ones must not overtake it.
  launch(append_when_open, 1, 1, 0, s, &closed, log.size, log.entries, 1u);
  unsigned value = 7;
  unsigned *d_value;
  cudaMalloc(&d_value, 4);
  cudaMemcpyAsync(d_value, &value, 4, cudaMemcpyHostToDevice, s);
  for (unsigned tag = 2; tag <= 5; tag++)
    launch(append_when_open, 1, 1, 0, s, &log.open, log.size, log.entries, tag);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.read(), std::vector<unsigned>{});
  EXPECT_EQ(cudaStreamQuery(s), cudaErrorNotReady);
  closed = 1;
  ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{1, 2, 3, 4, 5}));
  EXPECT_EQ(*d_value, 7u);
  EXPECT_EQ(cudaStreamQuery(s), cudaSuccess);
  cudaFree(d_value);
  cudaStreamDestroy(s);
}

TEST(StreamOrder, IndependentStreamsOverlap) {
  cudaStream_t a, b;
  cudaStreamCreate(&a);
  cudaStreamCreate(&b);
  order_log log;
  std::atomic<int> gate{0};
  launch(append_when_open, 1, 1, 0, a, &gate, log.size, log.entries, 1u);
  launch(append_when_open, 1, 1, 0, b, &log.open, log.size, log.entries, 2u);
  // Stream b's work is not held up by stream a's blocked kernel.
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(log.read(), std::vector<unsigned>{2});
  EXPECT_EQ(cudaStreamQuery(a), cudaErrorNotReady);
  gate = 1;
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{2, 1}));
  cudaStreamDestroy(a);
  cudaStreamDestroy(b);
}

TEST(StreamOrder, DefaultStreamWaitsForAllAndIsWaitedFor) {
  cudaStream_t a, b;
  cudaStreamCreate(&a);
  cudaStreamCreate(&b);
  order_log log;
  std::atomic<int> gate_a{0}, gate_default{0};
  launch(append_when_open, 1, 1, 0, a, &gate_a, log.size, log.entries, 1u);
  // Queued behind stream a's blocked kernel: the default stream waits for earlier work.
  launch(append_when_open, 1, 1, 0, nullptr, &gate_default, log.size, log.entries, 2u);
  // Later work on stream b waits for the default stream, though b itself is empty.
  launch(append_when_open, 1, 1, 0, b, &log.open, log.size, log.entries, 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.read(), std::vector<unsigned>{});
  EXPECT_EQ(cudaStreamQuery(b), cudaErrorNotReady);
  gate_default = 1; // open, but the default-stream kernel may not start before stream a's
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.read(), std::vector<unsigned>{});
  gate_a = 1;
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{1, 2, 3}));
  cudaStreamDestroy(a);
  cudaStreamDestroy(b);
}

TEST(StreamOrder, SynchronousCopyWaitsForEarlierWorkOfEveryStream) {
  cudaStream_t s;
  cudaStreamCreate(&s);
  order_log log;
  std::atomic<int> gate{0};
  launch(append_when_open, 1, 1, 0, s, &gate, log.size, log.entries, 1u);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate = 1;
  });
  unsigned first = ~0u;
  // Returns only after the stream's kernel has written the log.
  ASSERT_EQ(cudaMemcpy(&first, log.entries, 4, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(first, 1u);
  opener.join();
  cudaStreamDestroy(s);
}

TEST(StreamOrder, AsyncCopiesAndFillsKeepOrderWithLaunches) {
  cudaStream_t s;
  cudaStreamCreate(&s);
  const size_t n = 1 << 16;
  unsigned char *h, *d;
  cudaHostAlloc(&h, n, cudaHostAllocDefault);
  cudaMalloc(&d, n);
  for (int round = 0; round < 50; round++) {
    cudaMemsetAsync(d, round, n, s);
    cudaMemcpyAsync(h, d, n, cudaMemcpyDeviceToHost, s);
  }
  ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  for (size_t i = 0; i < n; i += 4093)
    ASSERT_EQ(h[i], 49) << i;
  cudaFreeHost(h);
  cudaFree(d);
  cudaStreamDestroy(s);
}

// Busy for about `ms` milliseconds of wall time.
__global__ void spin_for(int ms, unsigned *done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
  }
  *done = 1;
}

TEST(StreamOrder, HostRunsOnWhileKernelRuns) {
  cudaStream_t s;
  cudaStreamCreate(&s);
  unsigned *done;
  cudaMalloc(&done, 4);
  *done = 0;
  launch(spin_for, 1, 1, 0, s, 200, done);
  // The launch returned at once: the host sees the stream busy and can work meanwhile.
  EXPECT_EQ(cudaStreamQuery(s), cudaErrorNotReady);
  unsigned long long host_work = 0;
  while (cudaStreamQuery(s) == cudaErrorNotReady)
    host_work++;
  EXPECT_GT(host_work, 0u);
  EXPECT_EQ(cudaStreamQuery(s), cudaSuccess);
  EXPECT_EQ(*done, 1u);
  cudaFree(done);
  cudaStreamDestroy(s);
}

__global__ void trap_in_block(unsigned bad_block, unsigned *after) {
  if (blockIdx.x == bad_block && threadIdx.x == 5) __trap();
  __syncthreads();
  if (blockIdx.x == bad_block) atomicAdd(after, 1u);
}

// Each block sleeps a little and counts itself.
__global__ void count_slowly(std::atomic<unsigned> *done) {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  done->fetch_add(1);
}

TEST(StreamOrder, CopyOfAnotherStreamDoesNotWaitForARunningKernel) {
  // A kernel of many blocks keeps every worker busy on stream a; a copy queued on stream b
  // after it starts runs between two of those blocks (a GPU copies while kernels run), not
  // after the kernel's last block has been taken.
  cudaStream_t a, b;
  cudaStreamCreate(&a);
  cudaStreamCreate(&b);
  std::atomic<unsigned> *done;
  cudaMalloc(&done, sizeof *done);
  new (done) std::atomic<unsigned>(0);
  constexpr unsigned kBlocks = 2000;
  launch(count_slowly, kBlocks, 1, 0, a, done);
  while (done->load() == 0)
    std::this_thread::yield();
  unsigned value = 7, *d_value;
  cudaMalloc(&d_value, 4);
  cudaMemcpyAsync(d_value, &value, 4, cudaMemcpyHostToDevice, b);
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  const unsigned when = done->load();
  EXPECT_EQ(*d_value, 7u);
  EXPECT_LT(when, kBlocks / 2) << "the copy waited for the kernel's blocks";
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(done->load(), kBlocks);
  cudaFree(d_value);
  cudaFree(done);
  cudaStreamDestroy(a);
  cudaStreamDestroy(b);
}

#if defined(__linux__)
__global__ void read_policy(int *policy) {
  *policy = sched_getscheduler(0);
}

TEST(StreamOrder, WorkersYieldTheCoresToTheProgramsThreads) {
  const char *v = std::getenv("KAVRIN_HOST_WORKER_PRIORITY");
  if (v != nullptr && std::string(v) == "normal") GTEST_SKIP() << "workers asked to run normally";
  // Where the system refuses the policy (a sandbox's filter), the workers keep the normal one.
  bool allowed = false;
  std::thread probe([&] {
    sched_param param{};
    allowed = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
  });
  probe.join();
  if (!allowed) GTEST_SKIP() << "this system refuses SCHED_IDLE";
  int *policy;
  cudaMalloc(&policy, sizeof *policy);
  *policy = -2;
  launch(read_policy, 1, 1, 0, nullptr, policy);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*policy, SCHED_IDLE);
  cudaFree(policy);
}

// The core a block ran on when its worker is held to one, else minus the cores it may use.
__global__ void read_affinity(int *cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  int held_to = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && held_to < 0; ++cpu)
    if (CPU_ISSET(cpu, &set)) held_to = cpu;
  cores[blockIdx.x] = CPU_COUNT(&set) == 1 ? held_to : -CPU_COUNT(&set);
}

TEST(StreamOrder, WorkersStayOnTheirCoresWhenEachHasOne) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  cudaDeviceProp prop{};
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  const int usable = CPU_COUNT(&mine);
  const unsigned blocks = 64u * static_cast<unsigned>(prop.multiProcessorCount);
  int *cores;
  cudaMalloc(&cores, blocks * sizeof *cores);
  launch(read_affinity, blocks, 1, 0, nullptr, cores);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (unsigned b = 0; b < blocks; ++b) {
    if (prop.multiProcessorCount == usable) {
      ASSERT_GE(cores[b], 0) << "block " << b << " ran on a worker free to move";
      EXPECT_TRUE(CPU_ISSET(cores[b], &mine)) << "block " << b << " on core " << cores[b];
    } else {
      // More or fewer workers than cores (KAVRIN_HOST_THREADS): none is held to a core.
      ASSERT_EQ(cores[b], -usable) << "block " << b;
    }
  }
  cudaFree(cores);
}
#endif

TEST(StreamOrder, FailedKernelIsReportedBySynchronize) {
  unsigned *after;
  cudaMalloc(&after, 4);
  *after = 0;
  launch(trap_in_block, 16, 64, 0, nullptr, 3u, after);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess); // the launch itself was fine
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(*after, 0u); // the trapped block stopped at once
  // Reported once; the device goes on working.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  launch(trap_in_block, 4, 64, 0, nullptr, 99u, after);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  cudaFree(after);
}

// Three streams, gates for held kernels and a watchdog. Should a runtime call wait for work
// it must not wait for, the watchdog opens every gate after ten seconds, so that the test
// fails (the watchdog fired, and the order is wrong) instead of hanging; work that stays
// held even then ends the test program.
class Events : public testing::Test {
protected:
  order_log log;
  std::atomic<int> gate[2] = {0, 0};
  cudaStream_t a = nullptr, b = nullptr, c = nullptr;
  cudaEvent_t e = nullptr;

  void SetUp() override {
    watchdog = std::thread([this] {
      std::unique_lock lock(m);
      if (ended.wait_for(lock, std::chrono::seconds(10), [&] { return over; })) return;
      fired = true;
      open_all();
      if (ended.wait_for(lock, std::chrono::seconds(20), [&] { return over; })) return;
      std::fprintf(stderr, "work still held with every gate open\n");
      std::abort();
    });
    ASSERT_EQ(cudaStreamCreate(&a), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&b), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&c), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
  }
  void TearDown() override {
    open_all();
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    if (e != nullptr) {
      EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
    }
    for (cudaStream_t s : {a, b, c})
      EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
    {
      std::lock_guard lock(m);
      over = true;
    }
    ended.notify_all();
    watchdog.join();
    EXPECT_FALSE(fired) << "a runtime call waited for held work";
  }

  // A kernel that appends `tag` once gate g (or, for g < 0, none) is open.
  void append(cudaStream_t s, int g, unsigned tag) {
    ASSERT_EQ(launch(append_when_open, 1, 1, 0, s, g < 0 ? &log.open : &gate[g], log.size,
                     log.entries, tag),
              cudaSuccess);
  }

  // Whether the event's work is done within five seconds.
  static bool done_soon(cudaEvent_t ev) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    cudaError_t r;
    while ((r = cudaEventQuery(ev)) == cudaErrorNotReady && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    return r == cudaSuccess;
  }

  // Time for work that should stay held to run, if it wrongly could.
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

private:
  void open_all() {
    for (std::atomic<int> &g : gate)
      g = 1;
  }
  std::thread watchdog;
  std::mutex m;
  std::condition_variable ended;
  bool over = false;
  std::atomic<bool> fired{false};
};

// Held work queued before a record on one stream is captured or not, by the streams'
// rules; work queued after the record never is.
TEST_F(Events, RecordCapturesTheWorkQueuedBeforeIt) {
  enum where { on_a, on_b, on_default };
  struct row {
    const char *what;
    where held, recorded;
    bool captured;
  };
  const row rows[] = {
      {"held work of the same stream", on_a, on_a, true},
      {"held work of another stream", on_b, on_a, false},
      {"a default-stream record, held work of a stream", on_a, on_default, true},
      {"a stream's record, held default-stream work", on_default, on_a, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const cudaStream_t streams[] = {a, b, nullptr};
    const cudaStream_t recorded = streams[r.recorded];
    gate[0] = 0;
    gate[1] = 0;
    append(streams[r.held], 0, 1);
    ASSERT_EQ(cudaEventRecord(e, recorded), cudaSuccess);
    append(recorded, 1, 2); // queued after the record: must not delay it
    EXPECT_EQ(cudaEventQuery(e), r.captured ? cudaErrorNotReady : cudaSuccess);
    if (r.captured) {
      pause();
      EXPECT_EQ(cudaEventQuery(e), cudaErrorNotReady);
    }
    gate[0] = 1;
    EXPECT_TRUE(done_soon(e));
    EXPECT_EQ(cudaStreamQuery(recorded), cudaErrorNotReady) << "the later kernel is held";
    gate[1] = 1;
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(e), cudaSuccess);
    *log.size = 0;
  }
}

TEST_F(Events, SynchronizeBlocksUntilTheCapturedWorkIsDone) {
  append(a, 0, 1);
  ASSERT_EQ(cudaEventRecord(e, a), cudaSuccess);
  append(a, 1, 2);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate[0] = 1;
  });
  EXPECT_EQ(cudaEventSynchronize(e), cudaSuccess);
  EXPECT_EQ(log.read(), std::vector<unsigned>{1});
  EXPECT_EQ(cudaEventQuery(e), cudaSuccess);
  opener.join();
}

TEST_F(Events, WaitHoldsOnlyTheStreamsLaterWork) {
  append(a, 0, 1);
  ASSERT_EQ(cudaEventRecord(e, a), cudaSuccess);
  cudaEvent_t before_wait;
  ASSERT_EQ(cudaEventCreate(&before_wait), cudaSuccess);
  append(b, -1, 2);
  ASSERT_EQ(cudaEventRecord(before_wait, b), cudaSuccess);
  ASSERT_EQ(cudaStreamWaitEvent(b, e), cudaSuccess);
  append(b, -1, 3);
  // A wait with nothing after it keeps its stream busy all the same.
  ASSERT_EQ(cudaStreamWaitEvent(c, e, 0), cudaSuccess);
  EXPECT_TRUE(done_soon(before_wait)) << "the wait held work queued before it";
  pause();
  EXPECT_EQ(log.read(), std::vector<unsigned>{2});
  EXPECT_EQ(cudaStreamQuery(b), cudaErrorNotReady);
  EXPECT_EQ(cudaStreamQuery(c), cudaErrorNotReady);
  gate[0] = 1;
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{2, 1, 3}));
  ASSERT_EQ(cudaStreamSynchronize(c), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(before_wait), cudaSuccess);
}

// Later work of every stream waits for a default-stream wait, as for any default-stream
// operation.
TEST_F(Events, WaitOnTheDefaultStreamHoldsEveryStream) {
  append(a, 0, 1);
  ASSERT_EQ(cudaEventRecord(e, a), cudaSuccess);
  ASSERT_EQ(cudaStreamWaitEvent(nullptr, e), cudaSuccess);
  append(b, -1, 2);
  pause();
  EXPECT_EQ(log.read(), std::vector<unsigned>{});
  EXPECT_EQ(cudaStreamQuery(b), cudaErrorNotReady);
  gate[0] = 1;
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{1, 2}));
}

// A second record replaces what queries see, not what a queued wait holds.
TEST_F(Events, RecordingAgainLeavesAQueuedWaitAlone) {
  append(a, 0, 1);
  ASSERT_EQ(cudaEventRecord(e, a), cudaSuccess);
  ASSERT_EQ(cudaStreamWaitEvent(b, e), cudaSuccess);
  append(b, -1, 2);
  ASSERT_EQ(cudaEventRecord(e, c), cudaSuccess); // c is idle
  EXPECT_EQ(cudaEventQuery(e), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(e), cudaSuccess);
  pause();
  EXPECT_EQ(log.read(), std::vector<unsigned>{});
  EXPECT_EQ(cudaStreamQuery(b), cudaErrorNotReady);
  // And back: a record behind held work makes the event not ready again.
  ASSERT_EQ(cudaEventRecord(e, a), cudaSuccess);
  EXPECT_EQ(cudaEventQuery(e), cudaErrorNotReady);
  gate[0] = 1;
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{1, 2}));
  EXPECT_TRUE(done_soon(e));
}

TEST_F(Events, AnEventNeverRecordedIsDoneAndHoldsNothing) {
  EXPECT_EQ(cudaEventQuery(e), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(e), cudaSuccess);
  append(a, 0, 1);
  ASSERT_EQ(cudaStreamWaitEvent(b, e), cudaSuccess);
  append(b, -1, 2);
  cudaEvent_t after;
  ASSERT_EQ(cudaEventCreate(&after), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(after, b), cudaSuccess);
  EXPECT_TRUE(done_soon(after)) << "the wait held its stream";
  EXPECT_EQ(log.read(), std::vector<unsigned>{2});
  gate[0] = 1;
  ASSERT_EQ(cudaStreamWaitEvent(nullptr, e), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(after, nullptr), cudaSuccess);
  EXPECT_TRUE(done_soon(after)) << "the wait held the default stream";
  EXPECT_EQ(log.read(), (std::vector<unsigned>{2, 1}));
  EXPECT_EQ(cudaEventDestroy(after), cudaSuccess);
}

// Destroying an event, or the stream it was recorded on, while the work is held returns at
// once; the queued marker and wait still do their part.
TEST_F(Events, DestroyedWhileItsWorkIsHeld) {
  cudaStream_t s;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  append(s, 0, 1);
  ASSERT_EQ(cudaEventRecord(e, s), cudaSuccess);
  ASSERT_EQ(cudaStreamWaitEvent(b, e), cudaSuccess);
  append(b, -1, 2);
  cudaEvent_t kept;
  ASSERT_EQ(cudaEventCreate(&kept), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(kept, s), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_EQ(cudaEventQuery(e), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  e = nullptr;
  EXPECT_EQ(cudaEventQuery(kept), cudaErrorNotReady);
  gate[0] = 1;
  EXPECT_EQ(cudaEventSynchronize(kept), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(log.read(), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(cudaEventDestroy(kept), cudaSuccess);
}

TEST_F(Events, SynchronizeReportsAFailureOfQueuedWork) {
  unsigned *after;
  cudaMalloc(&after, 4);
  *after = 0;
  launch(trap_in_block, 4, 64, 0, a, 1u, after);
  ASSERT_EQ(cudaEventRecord(e, a), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(e), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaEventSynchronize(e), cudaSuccess) << "reported once";
  cudaFree(after);
}

TEST_F(Events, InvalidHandlesAndArguments) {
  cudaEvent_t dead;
  ASSERT_EQ(cudaEventCreate(&dead), cudaSuccess);
  ASSERT_EQ(cudaEventDestroy(dead), cudaSuccess);
  cudaStream_t gone;
  ASSERT_EQ(cudaStreamCreate(&gone), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(gone), cudaSuccess);
  const cudaEvent_t no_event = nullptr;
  cudaEvent_t made = nullptr;
  struct row {
    const char *call;
    cudaError_t result, expected;
  };
  const cudaError_t value = cudaErrorInvalidValue, handle = cudaErrorInvalidResourceHandle;
  // Evaluated in order, top to bottom.
  const row rows[] = {
      {"create into nullptr", cudaEventCreate(nullptr), value},
      {"create with flags into nullptr", cudaEventCreateWithFlags(nullptr, 0), value},
      {"create with an unknown flag", cudaEventCreateWithFlags(&made, 0x04), value},
      {"create with the top flag", cudaEventCreateWithFlags(&made, 0x80000000u), value},
      {"destroy nullptr", cudaEventDestroy(no_event), handle},
      {"destroy twice", cudaEventDestroy(dead), handle},
      {"record nullptr", cudaEventRecord(no_event, a), handle},
      {"record a destroyed event", cudaEventRecord(dead, a), handle},
      {"record on a destroyed stream", cudaEventRecord(e, gone), handle},
      {"query nullptr", cudaEventQuery(no_event), handle},
      {"query a destroyed event", cudaEventQuery(dead), handle},
      {"synchronize nullptr", cudaEventSynchronize(no_event), handle},
      {"synchronize a destroyed event", cudaEventSynchronize(dead), handle},
      {"wait for nullptr", cudaStreamWaitEvent(a, no_event), handle},
      {"wait for a destroyed event", cudaStreamWaitEvent(a, dead), handle},
      {"wait on a destroyed stream", cudaStreamWaitEvent(gone, e), handle},
      {"wait with flags", cudaStreamWaitEvent(a, e, 1), value},
  };
  for (const row &r : rows)
    EXPECT_EQ(r.result, r.expected) << r.call;
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "the last row's error";
  EXPECT_EQ(cudaEventQuery(e), cudaSuccess) << "no row recorded the event";
  for (unsigned flags : {cudaEventDefault, cudaEventBlockingSync, cudaEventDisableTiming,
                         cudaEventBlockingSync | cudaEventDisableTiming}) {
    ASSERT_EQ(cudaEventCreateWithFlags(&made, flags), cudaSuccess) << flags;
    EXPECT_EQ(cudaEventRecord(made, a), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(made), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(made), cudaSuccess);
  }
}

} // namespace
