// Stream semantics of the host device: work of one stream runs in order, the legacy
// default stream orders against every other stream, launches are asynchronous (the host
// thread runs on while a kernel runs; cudaStreamQuery says not-ready, then success), and a
// failure of queued work is reported by the next synchronisation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
