// The test schedules of the host backend: between two barriers the threads of a block run
// by index, in reverse, or in a seeded random order. A kernel that writes shared data before
// a missing barrier passes by index and fails under both test schedules, and a correct
// kernel passes under all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "gpu/device.h"
#include "gpu/host/schedule.h"
#include "gpu/launch.h"

namespace {

using kavrin::host::block_schedule;
using kavrin::host::parse_block_schedule;
using kavrin::host::set_block_schedule;

constexpr unsigned threads = 64;

// Each thread records the position at which it ran, before and after a barrier.
__global__ void record_order(unsigned *before, unsigned *after, unsigned *ticket) {
  const unsigned t = threadIdx.x;
  before[blockIdx.x * threads + t] = atomicAdd(&ticket[2 * blockIdx.x], 1u);
  __syncthreads();
  after[blockIdx.x * threads + t] = atomicAdd(&ticket[2 * blockIdx.x + 1], 1u);
}

// Thread 0 publishes a value that the others read: the barrier between is missing.
__global__ void racy_broadcast(unsigned *out) {
  __shared__ unsigned value;
  if (threadIdx.x == 0) value = blockIdx.x + 1;
  out[blockIdx.x * blockDim.x + threadIdx.x] = value;
}

__global__ void broadcast(unsigned *out) {
  __shared__ unsigned value;
  if (threadIdx.x == 0) value = blockIdx.x + 1;
  __syncthreads();
  out[blockIdx.x * blockDim.x + threadIdx.x] = value;
}

class Schedule : public testing::Test {
protected:
  void TearDown() override { set_block_schedule(block_schedule{}); }
};

struct orders {
  std::vector<unsigned> before, after;
};

orders run_record(unsigned blocks) {
  unsigned *before, *after, *ticket;
  cudaMalloc(&before, blocks * threads * 4);
  cudaMalloc(&after, blocks * threads * 4);
  cudaMalloc(&ticket, blocks * 8);
  cudaMemset(ticket, 0, blocks * 8);
  launch(record_order, blocks, threads, 0, nullptr, before, after, ticket);
  cudaDeviceSynchronize();
  orders o{{before, before + blocks * threads}, {after, after + blocks * threads}};
  cudaFree(before);
  cudaFree(after);
  cudaFree(ticket);
  return o;
}

TEST_F(Schedule, ParsesItsSettings) {
  struct parse_case {
    const char *text;
    bool ok;
    block_schedule::order_t order;
    uint64_t seed;
  };
  const parse_case rows[] = {
      {"forward", true, block_schedule::forward, 0},
      {"reverse", true, block_schedule::reverse, 0},
      {"shuffle", true, block_schedule::shuffle, 0},
      {"shuffle:12345", true, block_schedule::shuffle, 12345},
      {"shuffle:", false, {}, 0},
      {"shuffle:7x", false, {}, 0},
      {"shuffled", false, {}, 0},
      {"Reverse", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const parse_case &c : rows) {
    block_schedule s;
    ASSERT_EQ(parse_block_schedule(c.text, &s), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(s.order, c.order) << c.text;
    EXPECT_EQ(s.seed, c.seed) << c.text;
  }
}

TEST_F(Schedule, ThreadOrdersBetweenBarriers) {
  const unsigned blocks = 3;
  std::vector<unsigned> by_index(threads);
  std::iota(by_index.begin(), by_index.end(), 0u);

  set_block_schedule({block_schedule::forward, 0});
  orders o = run_record(blocks);
  EXPECT_EQ(std::vector<unsigned>(o.before.begin(), o.before.begin() + threads), by_index);
  EXPECT_EQ(std::vector<unsigned>(o.after.begin(), o.after.begin() + threads), by_index);

  set_block_schedule({block_schedule::reverse, 0});
  o = run_record(blocks);
  for (unsigned t = 0; t < threads; ++t) {
    EXPECT_EQ(o.before[t], threads - 1 - t);
    EXPECT_EQ(o.after[t], threads - 1 - t);
  }

  set_block_schedule({block_schedule::shuffle, 42});
  const orders a = run_record(blocks), b = run_record(blocks);
  EXPECT_EQ(a.before, b.before) << "one seed, one order";
  EXPECT_EQ(a.after, b.after);
  for (unsigned blk = 0; blk < blocks; ++blk) {
    std::vector<unsigned> before(a.before.begin() + blk * threads,
                                 a.before.begin() + (blk + 1) * threads);
    std::vector<unsigned> after(a.after.begin() + blk * threads,
                                a.after.begin() + (blk + 1) * threads);
    EXPECT_NE(before, by_index) << "block " << blk;
    EXPECT_NE(before, after) << "block " << blk << ": each barrier draws a new order";
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, by_index) << "every thread ran once";
  }
  EXPECT_NE(std::vector<unsigned>(a.before.begin(), a.before.begin() + threads),
            std::vector<unsigned>(a.before.begin() + threads, a.before.begin() + 2 * threads))
      << "blocks get different orders";
  set_block_schedule({block_schedule::shuffle, 43});
  EXPECT_NE(run_record(blocks).before, a.before) << "another seed, another order";
}

TEST_F(Schedule, TestSchedulesCatchAMissingBarrier) {
  const unsigned blocks = 8;
  unsigned *out;
  cudaMalloc(&out, blocks * threads * 4);
  struct schedule_case {
    const char *name;
    block_schedule schedule;
    bool racy_kernel_passes;
  };
  const schedule_case rows[] = {
      {"by index", {block_schedule::forward, 0}, true},
      {"reverse", {block_schedule::reverse, 0}, false},
      {"shuffle", {block_schedule::shuffle, 7}, false},
  };
  for (const schedule_case &c : rows) {
    set_block_schedule(c.schedule);
    for (auto kernel : {racy_broadcast, broadcast}) {
      cudaMemset(out, 0, blocks * threads * 4);
      launch(kernel, blocks, threads, 0, nullptr, out);
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      unsigned wrong = 0;
      for (unsigned i = 0; i < blocks * threads; ++i)
        wrong += out[i] != i / threads + 1;
      const bool racy = kernel == racy_broadcast;
      EXPECT_EQ(wrong == 0, racy ? c.racy_kernel_passes : true)
          << c.name << (racy ? ", racy kernel" : ", correct kernel") << ": " << wrong
          << " threads read a wrong value";
    }
  }
  cudaFree(out);
}

} // namespace
