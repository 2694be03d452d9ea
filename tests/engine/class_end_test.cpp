// The end of a class shared by both class runs: the factor count comes from the device's
// result buffer, the CPU wait is a percentage or one of its sentinels, and SievePrimes is
// tuned only from a measured wait, with tuning on, outside the start-up self-test, and never
// on a device that shares the host's cores.
#include <gtest/gtest.h>

#include <optional>

#include "engine/class_run.h"
#include "gpu/runtime.h"
#include "kernels/kernel_ids.h"
#include "support/capture.h"

namespace {

struct class_end_case {
  const char *what;
  int kernel;
  std::optional<uint64_t> wait_us;
  int adjust, run_mode;
  int shares_cores;
  float expect_wait; // a sentinel, or 0 for "a measured percentage"
  int expect_primes;
};

TEST(EndClass, CpuWaitAndSievePrimesTuning) {
  // 10^9 us of wait in a class of at most a few seconds is far above the raising threshold.
  const uint64_t long_wait = 1000000000ULL;
  const class_end_case cases[] = {
      {"long wait raises", KERNEL_BARRETT76_MUL32, long_wait, 1, 0, 0, 0.0f, 11250},
      {"no wait lowers", KERNEL_BARRETT76_MUL32, 0, 1, 0, 0, 0.0f, 8750},
      {"device on the host's cores", KERNEL_BARRETT76_MUL32, long_wait, 1, 0, 1, 0.0f, 10000},
      {"tuning off", KERNEL_BARRETT76_MUL32, long_wait, 0, 0, 0, 0.0f, 10000},
      {"start-up self-test", KERNEL_BARRETT76_MUL32, long_wait, 1, 1, 0, 0.0f, 10000},
      {"full self-test", KERNEL_71BIT_MUL24, long_wait, 1, 2, 0, 0.0f, 11250},
      {"no measurement", KERNEL_BARRETT76_MUL32, std::nullopt, 1, 0, 0, CPU_WAIT_NOT_MEASURED,
       10000},
      {"GPU sieve", KERNEL_BARRETT76_MUL32_GS, long_wait, 1, 0, 0, CPU_WAIT_GPU_SIEVE, 10000},
  };
  unsigned int *h_res = nullptr, *d_res = nullptr;
  ASSERT_EQ(cudaHostAlloc(&h_res, RESULT_BYTES, 0), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_res, RESULT_BYTES), cudaSuccess);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mystuff_t m;
    mystuff_init(&m);
    m.exponent = 66362159;
    m.bit_min = 70;
    m.stage_bit_max = 71;
    m.h_RES = h_res;
    m.d_RES = d_res;
    m.run_mode = c.run_mode;
    m.sieve_primes = 10000;
    m.sieve_primes_adjust = c.adjust;
    m.device_shares_cores = c.shares_cores;
    m.sieve_primes_limit = 200000;
    m.sieve_primes_min = 2000;
    // A stale count on the host must not be taken for the device's.
    cudaMemset(d_res, 0, RESULT_BYTES);
    h_res[0] = 7;
    timeval32 class_timer;
    timer_start(&class_timer);

    testsupport::stdout_capture out;
    const int found = end_class(&m, c.kernel, &class_timer, 12, c.wait_us);
    out.finish();

    EXPECT_EQ(found, 0);
    EXPECT_EQ(m.class_grids, 12);
    EXPECT_GE(m.class_time_ms, 1u);
    if (c.expect_wait < 0.0f) {
      EXPECT_EQ(m.cpu_wait_pct, c.expect_wait);
    } else {
      EXPECT_GE(m.cpu_wait_pct, 0.0f);
      if (*c.wait_us == 0) {
        EXPECT_EQ(m.cpu_wait_pct, 0.0f);
      }
    }
    EXPECT_EQ(m.sieve_primes, c.expect_primes);
  }
  cudaFree(d_res);
  cudaFreeHost(h_res);
}

} // namespace
