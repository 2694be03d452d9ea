// Launches that cannot be configured run nothing and leave cudaErrorInvalidConfiguration
// for cudaGetLastError; the limits themselves are accepted. Arguments are copied at launch.
#include <gtest/gtest.h>

#include "gpu/device.h"
#include "gpu/launch.h"

namespace {

__global__ void count_threads(unsigned *n) {
  atomicAdd(n, 1u);
}

struct config {
  const char *what;
  dim3 grid, block;
  size_t shared;
  bool valid;
};

TEST(LaunchConfig, InvalidConfigurationsRunNothing) {
  const config rows[] = {
      {"one thread", 1, 1, 0, true},
      {"1024 threads", 2, 1024, 0, true},
      {"all dynamic shared memory", 1, 32, 48 * 1024, true},
      {"1025 threads", 1, 1025, 0, false},
      {"1024 threads over two dimensions", 1, dim3(32, 33), 0, false},
      {"block z above 64", 1, dim3(1, 1, 65), 0, false},
      {"no blocks", 0, 32, 0, false},
      {"no threads", 4, 0, 0, false},
      {"empty grid dimension", dim3(4, 0), 32, 0, false},
      {"too much dynamic shared memory", 1, 32, 48 * 1024 + 1, false},
  };
  unsigned *n;
  cudaMalloc(&n, 4);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (const config &c : rows) {
    *n = 0;
    launch(count_threads, c.grid, c.block, c.shared, nullptr, n);
    const cudaError_t launched = cudaGetLastError();
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << c.what;
    const unsigned want =
        c.valid ? c.grid.x * c.grid.y * c.grid.z * c.block.x * c.block.y * c.block.z : 0;
    EXPECT_EQ(*n, want) << c.what;
    EXPECT_EQ(launched, c.valid ? cudaSuccess : cudaErrorInvalidConfiguration) << c.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << c.what << ": the error is cleared once read";
  }
  cudaFree(n);
}

TEST(LaunchConfig, DestroyedStreamIsRejected) {
  cudaStream_t s;
  cudaStreamCreate(&s);
  cudaStreamDestroy(s);
  unsigned n = 0;
  launch(count_threads, 1, 1, 0, s, &n);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  cudaDeviceSynchronize();
  EXPECT_EQ(n, 0u);
}

struct wide {
  unsigned w[3];
};

__global__ void store_args(wide v, unsigned long long k, int shift, unsigned *out) {
  out[0] = v.w[0];
  out[1] = v.w[2];
  out[2] = static_cast<unsigned>(k >> 32);
  out[3] = static_cast<unsigned>(shift);
}

TEST(LaunchConfig, ArgumentsAreCopiedAtLaunch) {
  cudaStream_t s;
  cudaStreamCreate(&s);
  std::atomic<int> gate{0};
  launch(
      +[](std::atomic<int> *g) {
        while (g->load() == 0) {
        }
      },
      1, 1, 0, s, &gate);
  wide v{{1, 2, 3}};
  unsigned long long k = 0x500000000ull;
  unsigned out[4] = {};
  launch(store_args, 1, 1, 0, s, v, k, 9, out); // 9 converts to int, k stays 64-bit
  v.w[0] = 100;
  k = 0;
  gate = 1;
  cudaStreamSynchronize(s);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 3u);
  EXPECT_EQ(out[2], 5u);
  EXPECT_EQ(out[3], 9u);
  cudaStreamDestroy(s);
}

} // namespace
