// Threads of a block working together through shared memory and __syncthreads(): a tree
// reduction and a prefix sum in static and in dynamic shared memory, two- and
// three-dimensional blocks, threads that leave before a barrier, and static shared data
// that must stay private to its block while many blocks run at once.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "gpu/device.h"
#include "gpu/launch.h"

namespace {

// Block-wide sum of in[block * n + t] by halving, with a barrier between the steps.
__global__ void block_sum(const unsigned *in, unsigned *out) {
  __shared__ unsigned part[1024];
  const unsigned t = threadIdx.x;
  part[t] = in[blockIdx.x * blockDim.x + t];
  __syncthreads();
  for (unsigned half = blockDim.x / 2; half > 0; half /= 2) {
    if (t < half) part[t] += part[t + half];
    __syncthreads();
  }
  if (t == 0) out[blockIdx.x] = part[0];
}

// Inclusive prefix sum (Hillis-Steele) in the dynamic shared area: two buffers of blockDim.x.
__global__ void block_scan(const unsigned *in, unsigned *out) {
  KAVRIN_DYNAMIC_SHARED(unsigned, buf);
  const unsigned n = blockDim.x, t = threadIdx.x;
  unsigned *src = buf, *dst = buf + n;
  src[t] = in[blockIdx.x * n + t];
  __syncthreads();
  for (unsigned step = 1; step < n; step *= 2) {
    dst[t] = t >= step ? src[t] + src[t - step] : src[t];
    __syncthreads();
    unsigned *tmp = src;
    src = dst;
    dst = tmp;
  }
  out[blockIdx.x * n + t] = src[t];
}

TEST(BlockShared, ReductionAcrossBarriers) {
  for (unsigned threads : {1u, 32u, 256u, 1024u}) {
    const unsigned blocks = 37;
    std::vector<unsigned> in(blocks * threads);
    for (size_t i = 0; i < in.size(); i++)
      in[i] = static_cast<unsigned>(i * 2654435761u >> 7);
    unsigned *d_in, *d_out;
    ASSERT_EQ(cudaMalloc(&d_in, in.size() * 4), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&d_out, blocks * 4), cudaSuccess);
    cudaMemcpy(d_in, in.data(), in.size() * 4, cudaMemcpyHostToDevice);
    launch(block_sum, blocks, threads, 0, nullptr, d_in, d_out);
    std::vector<unsigned> out(blocks);
    cudaMemcpy(out.data(), d_out, blocks * 4, cudaMemcpyDeviceToHost);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (unsigned b = 0; b < blocks; b++) {
      const unsigned want =
          std::accumulate(in.begin() + b * threads, in.begin() + (b + 1) * threads, 0u);
      EXPECT_EQ(out[b], want) << "threads " << threads << " block " << b;
    }
    cudaFree(d_in);
    cudaFree(d_out);
  }
}

TEST(BlockShared, PrefixSumInDynamicSharedMemory) {
  for (unsigned threads : {2u, 96u, 512u}) {
    const unsigned blocks = 23;
    std::vector<unsigned> in(blocks * threads);
    for (size_t i = 0; i < in.size(); i++)
      in[i] = static_cast<unsigned>((i * 7919u) % 1000u);
    unsigned *d_in, *d_out;
    cudaMalloc(&d_in, in.size() * 4);
    cudaMalloc(&d_out, in.size() * 4);
    cudaMemcpy(d_in, in.data(), in.size() * 4, cudaMemcpyHostToDevice);
    launch(block_scan, blocks, threads, 2 * threads * sizeof(unsigned), nullptr, d_in, d_out);
    std::vector<unsigned> out(in.size());
    cudaMemcpy(out.data(), d_out, out.size() * 4, cudaMemcpyDeviceToHost);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (unsigned b = 0; b < blocks; b++) {
      unsigned sum = 0;
      for (unsigned t = 0; t < threads; t++) {
        sum += in[b * threads + t];
        ASSERT_EQ(out[b * threads + t], sum)
            << "threads " << threads << " block " << b << " t " << t;
      }
    }
    cudaFree(d_in);
    cudaFree(d_out);
  }
}

// Every thread writes its coordinates; checks the built-ins of multi-dimensional launches.
__global__ void record_indices(unsigned *out) {
  const unsigned block = (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
  const unsigned local = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
  const unsigned per_block = blockDim.x * blockDim.y * blockDim.z;
  unsigned *slot = out + 6 * (block * per_block + local);
  // Read the indices on both sides of a barrier: another fiber ran in between.
  const uint3 before = threadIdx;
  __syncthreads();
  slot[0] = threadIdx.x == before.x && threadIdx.y == before.y && threadIdx.z == before.z
                ? threadIdx.x
                : ~0u;
  slot[1] = threadIdx.y;
  slot[2] = threadIdx.z;
  slot[3] = blockIdx.x;
  slot[4] = blockIdx.y;
  slot[5] = blockIdx.z;
}

TEST(BlockShared, MultiDimensionalIndices) {
  const dim3 grid(3, 2, 2), block(4, 3, 2);
  const unsigned total = 12 * 24;
  std::vector<unsigned> out(6 * total, 0xdeadbeef);
  unsigned *d_out;
  cudaMalloc(&d_out, out.size() * 4);
  launch(record_indices, grid, block, 0, nullptr, d_out);
  cudaMemcpy(out.data(), d_out, out.size() * 4, cudaMemcpyDeviceToHost);
  size_t i = 0;
  for (unsigned bz = 0; bz < 2; bz++)
    for (unsigned by = 0; by < 2; by++)
      for (unsigned bx = 0; bx < 3; bx++)
        for (unsigned tz = 0; tz < 2; tz++)
          for (unsigned ty = 0; ty < 3; ty++)
            for (unsigned tx = 0; tx < 4; tx++, i++) {
              const std::vector<unsigned> want{tx, ty, tz, bx, by, bz};
              const std::vector<unsigned> got(out.begin() + 6 * i, out.begin() + 6 * i + 6);
              ASSERT_EQ(got, want) << "thread " << i;
            }
  cudaFree(d_out);
}

// Odd threads return at once; the even ones must still pass their barriers together.
__global__ void survivors_sum(unsigned *out) {
  __shared__ unsigned count;
  if (threadIdx.x == 0) count = 0;
  __syncthreads();
  if (threadIdx.x % 2) return;
  atomicAdd(&count, 1u);
  __syncthreads();
  __syncthreads();
  if (threadIdx.x == 0) out[blockIdx.x] = count;
}

TEST(BlockShared, BarrierCountsOnlyLiveThreads) {
  unsigned *d_out;
  cudaMalloc(&d_out, 8 * 4);
  launch(survivors_sum, 8, 200, 0, nullptr, d_out);
  std::vector<unsigned> out(8);
  cudaMemcpy(out.data(), d_out, 32, cudaMemcpyDeviceToHost);
  EXPECT_EQ(out, std::vector<unsigned>(8, 100));
  cudaFree(d_out);
}

// Each block fills its static shared array with its own index, gives the other blocks
// time to run (a barrier round per step), and checks the array is still its own.
__global__ void private_shared(unsigned *bad) {
  __shared__ unsigned mine[64];
  for (int round = 0; round < 20; round++) {
    mine[threadIdx.x] = blockIdx.x * 1000 + round;
    __syncthreads();
    for (unsigned i = 0; i < 64; i++) {
      if (mine[i] != blockIdx.x * 1000 + round) atomicAdd(bad, 1u);
    }
    __syncthreads();
  }
}

TEST(BlockShared, StaticSharedIsPerBlockUnderConcurrency) {
  unsigned *d_bad;
  cudaMalloc(&d_bad, 4);
  cudaMemset(d_bad, 0, 4);
  launch(private_shared, 400, 64, 0, nullptr, d_bad);
  unsigned bad = 1;
  cudaMemcpy(&bad, d_bad, 4, cudaMemcpyDeviceToHost);
  EXPECT_EQ(bad, 0u);
  cudaFree(d_bad);
}

// Block-scoped atomics on shared memory, with barriers between the rounds, while many blocks
// run at once: every thread clears one bit of a shared mask and adds to a shared counter.
__global__ void block_atomics(unsigned *out) {
  __shared__ unsigned mask[8];
  __shared__ unsigned count;
  const unsigned t = threadIdx.x;
  if (t < 8) mask[t] = ~0u;
  if (t == 0) count = 0;
  __syncthreads();
  for (int round = 0; round < 3; round++) {
    if (round == 1) atomicAnd_block(&mask[t / 32], ~(1u << (t % 32)));
    atomicAdd_block(&count, t + 1);
    __syncthreads();
  }
  if (t < 8) out[blockIdx.x * 9 + t] = mask[t];
  if (t == 0) out[blockIdx.x * 9 + 8] = count;
}

TEST(BlockShared, BlockScopedAtomics) {
  const unsigned blocks = 64;
  unsigned *d_out;
  cudaMalloc(&d_out, blocks * 9 * 4);
  launch(block_atomics, blocks, 256, 0, nullptr, d_out);
  std::vector<unsigned> out(blocks * 9);
  cudaMemcpy(out.data(), d_out, out.size() * 4, cudaMemcpyDeviceToHost);
  for (unsigned b = 0; b < blocks; b++) {
    for (unsigned w = 0; w < 8; w++)
      EXPECT_EQ(out[b * 9 + w], 0u) << b << " " << w;
    EXPECT_EQ(out[b * 9 + 8], 3u * 256 * 257 / 2) << b;
  }
  cudaFree(d_out);
}

} // namespace
