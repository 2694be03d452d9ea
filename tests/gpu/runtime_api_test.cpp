// The host device as the runtime describes it, device selection errors, the last-error
// slot, error texts, memory calls and their argument checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gpu/runtime.h"

namespace {

TEST(RuntimeApi, VersionsAndDeviceDescription) {
  int v = 0;
  ASSERT_EQ(cudaRuntimeGetVersion(&v), cudaSuccess);
  // Runtime and driver must report the same version number.
  EXPECT_EQ(v, 8000);
  ASSERT_EQ(cudaDriverGetVersion(&v), cudaSuccess);
  EXPECT_EQ(v, 8000);
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);

  cudaDeviceProp p;
  ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
  EXPECT_EQ(p.major, 0);
  EXPECT_EQ(p.minor, 0);
  EXPECT_EQ(p.maxThreadsPerBlock, 1024);
  EXPECT_EQ(p.warpSize, 32);
  EXPECT_EQ(p.sharedMemPerBlock, 48u * 1024);
  // A multiprocessor must have room for the shared memory of at least one block.
  EXPECT_GE(p.sharedMemPerMultiprocessor, p.sharedMemPerBlock);
  EXPECT_GE(p.multiProcessorCount, 1);
  // The name carries the thread count, so it is built from the same record rather than fixed for
  // one machine.
  EXPECT_EQ(std::string(p.name), "host CPU, " + std::to_string(p.multiProcessorCount) + " threads");

  struct attr_row {
    cudaDeviceAttr attr;
    int at_least;
  };
  // These are lower bounds, not exact values.
  const attr_row attrs[] = {
      {cudaDevAttrMaxThreadsPerBlock, 1024}, {cudaDevAttrMaxSharedMemoryPerBlock, 48 * 1024},
      {cudaDevAttrClockRate, 100000},        {cudaDevAttrMultiProcessorCount, 1},
      {cudaDevAttrMemoryClockRate, 100000},  {cudaDevAttrGlobalMemoryBusWidth, 32},
  };
  for (const attr_row &a : attrs) {
    // Starts below every bound in the table, so a call that reports success without storing a
    // value fails the check.
    int value = -1;
    ASSERT_EQ(cudaDeviceGetAttribute(&value, a.attr, 0), cudaSuccess) << a.attr;
    EXPECT_GE(value, a.at_least) << a.attr;
  }
  int mp = 0;
  cudaDeviceGetAttribute(&mp, cudaDevAttrMultiProcessorCount, 0);
  // The attribute query and the property record must agree on the count.
  EXPECT_EQ(mp, p.multiProcessorCount);
}

TEST(RuntimeApi, OnlyDeviceZeroExists) {
  // The last-error slot outlives a test, so this also requires that earlier tests in the process
  // left no error behind.
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (int device : {1, -1, 7}) {
    EXPECT_EQ(cudaSetDevice(device), cudaErrorInvalidDevice) << device;
    // Peeking leaves the code in place, while cudaGetLastError returns it and clears the slot.
    // That is why the first get still sees the error and the second reports success; the order of
    // these three calls matters.
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    cudaDeviceProp p;
    EXPECT_EQ(cudaGetDeviceProperties(&p, device), cudaErrorInvalidDevice);
    // Empties the slot after the failed property call, so the next round and the final check start
    // clear.
    cudaGetLastError();
  }
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync), cudaSuccess);
  EXPECT_EQ(cudaDeviceSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
  // Successful calls must leave the slot empty.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(RuntimeApi, EveryErrorHasItsText) {
  const cudaError_t codes[] = {
      cudaErrorInvalidValue,         cudaErrorMemoryAllocation,      cudaErrorInitializationError,
      cudaErrorInvalidConfiguration, cudaErrorInvalidDeviceFunction, cudaErrorNoDevice,
      cudaErrorInvalidDevice,        cudaErrorInvalidResourceHandle, cudaErrorNotReady,
      cudaErrorLaunchOutOfResources, cudaErrorLaunchFailure,         cudaErrorUnknown,
  };
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidDevice), "invalid device ordinal");
  // The text for a code outside the list serves as the fallback; a listed code that returns the
  // same text has no entry of its own. This holds for cudaErrorUnknown too.
  const std::string unknown = cudaGetErrorString(static_cast<cudaError_t>(12345));
  for (cudaError_t e : codes) {
    const std::string text = cudaGetErrorString(e);
    EXPECT_FALSE(text.empty()) << e;
    EXPECT_NE(text, unknown) << e;
  }
}

TEST(RuntimeApi, MemoryCallsAndTheirArguments) {
  void *d = nullptr, *h = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 1000), cudaSuccess);
  ASSERT_EQ(cudaHostAlloc(&h, 1000, cudaHostAllocDefault), cudaSuccess);
  // Device memory must start on a 256-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 256, 0u);
  ASSERT_EQ(cudaMemset(d, 0xab, 1000), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(h, d, 1000, cudaMemcpyDeviceToHost), cudaSuccess);
  // The last byte shows that both the fill and the copy covered the full 1000 bytes.
  EXPECT_EQ(static_cast<unsigned char *>(h)[999], 0xab);

  EXPECT_EQ(cudaMemcpy(nullptr, h, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  // The kind 9 lies outside the enumeration, so the call must be refused although both pointers
  // are valid.
  EXPECT_EQ(cudaMemcpy(d, h, 4, static_cast<cudaMemcpyKind>(9)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemsetAsync(nullptr, 0, 4), cudaErrorInvalidValue);
  // The three failures above share one slot and one code, so a single get collects them.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  void *too_big = nullptr;
  // No allocation of this size can succeed, and the failure must come back as an error code.
  EXPECT_EQ(cudaMalloc(&too_big, SIZE_MAX), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  // The address of a local variable is not a stream the runtime created, so the query must reject
  // it.
  EXPECT_EQ(cudaStreamQuery(reinterpret_cast<cudaStream_t>(&d)), cudaErrorInvalidResourceHandle);
  // A null handle stands for the default stream, which cannot be destroyed.
  EXPECT_EQ(cudaStreamDestroy(nullptr), cudaErrorInvalidResourceHandle);
  // Clears the handle errors, so they do not reach a later test that expects an empty slot.
  cudaGetLastError();
  // Freeing null is a successful no-op, as with free().
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(h), cudaSuccess);
}

} // namespace
