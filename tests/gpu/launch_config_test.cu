// Launches that cannot be configured run nothing, return cudaErrorInvalidConfiguration and
// leave it for cudaGetLastError; the limits themselves are accepted. Shared memory is held to
// a GPU's rules: static plus dynamic within 48 KiB unless the kernel opted in, and never
// beyond the opt-in maximum. Arguments are copied at launch.
#include <gtest/gtest.h>

#include <iterator>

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
      {"grid y at its limit", dim3(1, 65535), 1, 0, true},
      {"grid y above its limit", dim3(1, 65536), 1, 0, false},
      {"too much dynamic shared memory", 1, 32, 48 * 1024 + 1, false},
  };
  unsigned *n;
  cudaMalloc(&n, 4);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (const config &c : rows) {
    *n = 0;
    const cudaError_t returned = launch(count_threads, c.grid, c.block, c.shared, nullptr, n);
    const cudaError_t launched = cudaGetLastError();
    EXPECT_EQ(returned, launched) << c.what;
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess) << c.what;
    const unsigned want =
        c.valid ? c.grid.x * c.grid.y * c.grid.z * c.block.x * c.block.y * c.block.z : 0;
    EXPECT_EQ(*n, want) << c.what;
    EXPECT_EQ(launched, c.valid ? cudaSuccess : cudaErrorInvalidConfiguration) << c.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << c.what << ": the error is cleared once read";
  }
  cudaFree(n);
}

// Static shared data of 4 KiB, registered as a GPU's image would tell it. Each block writes
// the first and the last byte of both areas, so a launch that ran had them all.
constexpr size_t static_bytes = 4096;

template <int which> __global__ void touch_shared(unsigned *ran) {
  __shared__ unsigned char fixed[static_bytes];
  KAVRIN_DYNAMIC_SHARED(unsigned char, area);
  const unsigned dynamic = kavrin_dynamic_shared_size();
  if (threadIdx.x == 0) {
    fixed[0] = fixed[static_bytes - 1] = 1;
    if (dynamic > 0) area[0] = area[dynamic - 1] = 1;
    atomicAdd(ran, 1u);
  }
}
KAVRIN_STATIC_SHARED(touch_shared<0>, static_bytes);
KAVRIN_STATIC_SHARED(touch_shared<1>, static_bytes);

struct shared_case {
  const char *what;
  size_t dynamic;
  bool runs;
};

void expect_launches(void (*kernel)(unsigned *), const shared_case *rows, size_t n_rows) {
  unsigned *ran;
  cudaMalloc(&ran, 4);
  for (size_t i = 0; i < n_rows; ++i) {
    const shared_case &c = rows[i];
    *ran = 0;
    const cudaError_t e = launch(kernel, 3, 64, c.dynamic, nullptr, ran);
    EXPECT_EQ(e, c.runs ? cudaSuccess : cudaErrorInvalidConfiguration) << c.what;
    EXPECT_EQ(cudaGetLastError(), e) << c.what;
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess) << c.what;
    EXPECT_EQ(*ran, c.runs ? 3u : 0u) << c.what;
  }
  cudaFree(ran);
}

TEST(LaunchConfig, StaticAndDynamicSharedMemoryWithinTheDefaultLimit) {
  cudaFuncAttributes a;
  ASSERT_EQ(cudaFuncGetAttributes(&a, reinterpret_cast<const void *>(touch_shared<0>)),
            cudaSuccess);
  EXPECT_EQ(a.sharedSizeBytes, static_bytes);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024 - static_cast<int>(static_bytes));
  const shared_case rows[] = {
      {"no dynamic area", 0, true},
      {"up to 48 KiB in all", 48 * 1024 - static_bytes, true},
      {"one byte more: the static part counts", 48 * 1024 - static_bytes + 1, false},
      {"the opt-in maximum, not opted in", 99 * 1024 - static_bytes, false},
  };
  expect_launches(touch_shared<0>, rows, std::size(rows));
}

TEST(LaunchConfig, OptInAllowsUpToTheDevicesPerBlockMaximum) {
  cudaDeviceProp p;
  ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
  ASSERT_EQ(p.sharedMemPerBlockOptin, 99u * 1024); // like a compute capability 8.6 GPU
  EXPECT_GE(p.sharedMemPerMultiprocessor, p.sharedMemPerBlockOptin);
  const int most = static_cast<int>(p.sharedMemPerBlockOptin - static_bytes);
  const void *opted = reinterpret_cast<const void *>(touch_shared<1>);

  EXPECT_EQ(cudaFuncSetAttribute(opted, cudaFuncAttributeMaxDynamicSharedMemorySize, most + 1),
            cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFuncSetAttribute(opted, cudaFuncAttributeMaxDynamicSharedMemorySize, -1),
            cudaErrorInvalidValue);
  cudaGetLastError();
  ASSERT_EQ(cudaFuncSetAttribute(opted, cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024),
            cudaSuccess);
  const shared_case up_to_64k[] = {
      {"64 KiB after opting in to 64 KiB", 64 * 1024, true},
      {"above what was opted in", 64 * 1024 + 1, false},
  };
  expect_launches(touch_shared<1>, up_to_64k, std::size(up_to_64k));

  ASSERT_EQ(cudaFuncSetAttribute(opted, cudaFuncAttributeMaxDynamicSharedMemorySize, most),
            cudaSuccess);
  cudaFuncAttributes a;
  ASSERT_EQ(cudaFuncGetAttributes(&a, reinterpret_cast<const void *>(touch_shared<1>)),
            cudaSuccess);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, most);
  const shared_case up_to_max[] = {
      {"the whole opt-in maximum", static_cast<size_t>(most), true},
      {"beyond the opt-in maximum", static_cast<size_t>(most) + 1, false},
  };
  expect_launches(touch_shared<1>, up_to_max, std::size(up_to_max));
  // The opt-in belongs to that kernel alone.
  const shared_case other[] = {
      {"another kernel, not opted in", 48 * 1024 - static_bytes + 1, false}};
  expect_launches(touch_shared<0>, other, std::size(other));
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
