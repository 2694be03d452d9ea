// The class run with the GPU sieve, in process on the host backend: the survivor estimate and
// shared-memory sizing with its refusal and the opt-in of blocks above 48 KiB, the pass shapes (one
// short pass, one exact pass, a pass more, an empty class), a class of several passes against a
// brute-force search, and whole ranges through tf compared with a GMP brute-force search over every
// k.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/class_run.h"
#include "engine/tf.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/survivors.h"
#include "gpusieve/gs_device.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernel_launch.h"
#include "support/capture.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

TEST(GpuSieveClassRun, SurvivorPercentAndSharedMemory) {
  const int percent[][2] = {{54, 50},    {309, 50},   {310, 38},   {1845, 38},  {1846, 30},
                            {21813, 30}, {21814, 24}, {66870, 24}, {67894, 22}, {1075766, 22}};
  for (const auto &c : percent)
    EXPECT_EQ(gpu_sieve_survivor_percent(c[0]), c[1]) << c[0];
  EXPECT_EQ(gpu_sieve_dynamic_shared_bytes(16384, 82486), 14417u);
  EXPECT_EQ(gpu_sieve_dynamic_shared_bytes(32768, 1845), 49807u);
  EXPECT_EQ(gpu_sieve_dynamic_shared_bytes(32768, 54), 65536u);
  EXPECT_EQ(gpu_sieve_dynamic_shared_bytes(8192, 6966), 9830u);
}

// A class of `rem` multipliers from k_start.
struct shape_case {
  uint64_t rem;
  int grids;
};

TEST(GpuSieveClassRun, PassShapes) {
  // Two segments per pass, eight blocks of 16384 bits.
  gs_device dev(310, 131072, 16384);
  dev.m.exponent = 2063;
  dev.m.bit_min = 40;
  dev.m.stage_bit_max = 41;
  dev.m.run_mode = 1; // quiet
  const uint64_t k_start = 1000 * CLASS_MODULUS + 1;
  const shape_case cases[] = {
      {1000, 1},   // one short pass, rounded up to a whole block
      {16385, 2},  // a block and one bit more
      {131072, 8}, // exactly one full pass
      {131073, 9}, // a second pass of one block
      {300000, 19},
  };
  for (const auto &c : cases) {
    const uint64_t k_max = k_start + (c.rem - 1) * CLASS_MODULUS;
    run_class_gpu_sieve(k_start, k_max, &dev.m, KERNEL_75BIT_MUL32_GS);
    EXPECT_EQ(dev.m.class_grids, c.grids) << c.rem;
    EXPECT_EQ(dev.m.cpu_wait_pct, CPU_WAIT_GPU_SIEVE);
    EXPECT_GE(dev.m.class_time_ms, 1u);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

TEST(GpuSieveClassRun, ClassStartingPastKMaxLaunchesNothing) {
  gs_device dev(310, 131072, 16384);
  dev.m.bit_min = 1;
  dev.m.stage_bit_max = 2;
  dev.m.run_mode = 1;
  dev.m.exponent = 100043;
  cudaMemset(dev.m.d_sieve_bits, 0xa5, 131072 / 8);
  dev.m.h_RES[0] = 7;
  EXPECT_EQ(run_class_gpu_sieve(5, 1, &dev.m, KERNEL_75BIT_MUL32_GS), 0);
  EXPECT_EQ(dev.m.class_grids, 0);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(last_inverse_exponent, 0u); // not even the per-exponent step ran
  for (unsigned int w : dev.bits())
    ASSERT_EQ(w, 0xa5a5a5a5u);
}

TEST(GpuSieveClassRun, VerbosityThreePrintsTheRequirement) {
  gs_device dev(82486, 131072, 16384);
  dev.m.exponent = 66362159;
  dev.m.bit_min = 64;
  dev.m.stage_bit_max = 65;
  dev.m.run_mode = 1;
  dev.m.verbosity = 3;
  testsupport::stdout_capture cap;
  run_class_gpu_sieve(5, 1, &dev.m, KERNEL_75BIT_MUL32_GS);
  // The dynamic survivor list and the kernel's static counts, as the launch counts them.
  EXPECT_EQ(cap.finish(), "shared_mem_required = 14929 bytes\n");
}

// GPUSieveProcessSize=32 with the fewest sieving primes: every block needs 65536 bytes of
// dynamic shared memory, more than any kernel may have without opting in.
TEST(GpuSieveClassRun, LargeBlocksNeedTheOptInAndRunEveryKernel) {
  gs_device dev(0, 131072, 32768);
  ASSERT_EQ(dev.m.gpu_sieve_primes, 54);
  ASSERT_EQ(gpu_sieve_dynamic_shared_bytes(32768, 54), 65536u);
  const start_power_t power = make_start_power(1000003, 40);
  for (int kernel = KERNEL_75BIT_MUL32_GS; kernel <= KERNEL_BARRETT92_MUL32_GS; ++kernel) {
    // Before any class run opted the kernel in, such a launch fails as on a GPU. The opt-in
    // lasts as long as the process: ctest runs this case alone, but run in one process with
    // the cases above, a kernel may already have it.
    cudaFuncAttributes attributes;
    ASSERT_EQ(gpu_sieve_kernel_attributes(kernel, &attributes), cudaSuccess);
    if (attributes.maxDynamicSharedSizeBytes >= 65536) continue;
    EXPECT_EQ(launch_gpu_sieve_kernel(kernel, 1, 65536, 1000003, 0, dev.m.d_sieve_bits, 32768,
                                      power, dev.m.d_RES, 65),
              cudaErrorInvalidConfiguration)
        << kernel;
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  }
  // A known factor of M49635893 (2^67 <= f < 2^68), a range every "_gs" kernel may run: the
  // class runs opt in and find it.
  dev.m.exponent = 49635893;
  dev.m.bit_min = 67;
  dev.m.bit_max = dev.m.stage_bit_max = 68;
  dev.m.run_mode = 1;
  const uint64_t k = 2822192209735ull;
  for (int kernel = KERNEL_75BIT_MUL32_GS; kernel <= KERNEL_BARRETT92_MUL32_GS; ++kernel) {
    EXPECT_EQ(tf(&dev.m, static_cast<int>(k % CLASS_MODULUS), k, kernel), 0) << kernel;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << kernel;
  }
}

TEST(GpuSieveClassRunDeathTest, BlockAboveTheDevicesLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  gs_device dev(0, 131072, 32768);
  dev.m.exponent = 2063;
  dev.m.bit_min = 40;
  dev.m.stage_bit_max = 41;
  dev.m.run_mode = 1;
  // A compute capability 7.5 card: 64 KiB a block at most. The block needs 65536 bytes of
  // survivor list and the kernel's 512 bytes of counts.
  dev.m.shared_mem_per_block = 65536;
  // The message goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        run_class_gpu_sieve(1, 1000 * CLASS_MODULUS, &dev.m, KERNEL_75BIT_MUL32_GS);
      },
      testing::ExitedWithCode(1),
      "^ERROR: Not enough shared memory available!\n"
      "       Need 66048 bytes\n"
      "       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n"
      "       the amount of shared memory needed\n$");
  // Exactly enough runs.
  dev.m.shared_mem_per_block = 66048;
  run_class_gpu_sieve(1, 1000 * CLASS_MODULUS, &dev.m, KERNEL_75BIT_MUL32_GS);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// The decimal factors stored in the result buffer.
std::vector<std::string> stored_factors(const unsigned int *res) {
  std::vector<std::string> out;
  const unsigned int n = std::min(res[0], 10u);
  for (unsigned int i = 0; i < n; ++i) {
    mpz_class f = res[1 + 3 * i];
    f = (f << 32) + res[2 + 3 * i];
    f = (f << 32) + res[3 + 3 * i];
    out.push_back(f.get_str());
  }
  std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return out;
}

TEST(GpuSieveClassRun, SeveralPassesFindWhatBruteForceFinds) {
  // A known factor of M50804297 (k = 1777608657747, 2^67 <= f < 2^68), met in the third of
  // four passes of one segment each; default prime count.
  const unsigned int p = 50804297;
  const uint64_t k_factor = 1777608657747ull;
  const uint64_t size = 65536, block = 16384;
  gs_device dev(82486, static_cast<int>(size), static_cast<int>(block));
  dev.m.exponent = p;
  dev.m.bit_min = 67;
  dev.m.stage_bit_max = 68;
  dev.m.run_mode = 1;
  const uint64_t k_start = k_factor - (2 * size + 1000) * CLASS_MODULUS;
  const uint64_t k_max = k_factor + (size + size / 2) * CLASS_MODULUS;
  const int count = run_class_gpu_sieve(k_start, k_max, &dev.m, KERNEL_BARRETT76_MUL32_GS);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(dev.m.class_grids, 4 + 4 + 4 + 3);

  // Everything the passes test: three full passes and the last rounded up to whole blocks.
  const uint64_t tested = 3 * size + 3 * block;
  const std::vector<std::string> expect = oracle::decimal_texts(
      oracle::factors(p, k_start, k_start + (tested - 1) * CLASS_MODULUS, CLASS_MODULUS));
  const std::string known = oracle::candidate(p, k_factor).get_str();
  EXPECT_NE(std::find(expect.begin(), expect.end(), known), expect.end());
  EXPECT_EQ(count, static_cast<int>(expect.size()));
  EXPECT_EQ(stored_factors(dev.m.h_RES), expect);
}

// "M<p> has a factor: <f>" lines of tf's screen output.
std::vector<std::string> reported_factors(const std::string &out, unsigned int p) {
  std::vector<std::string> found;
  std::istringstream in(out);
  const std::string head = "M" + std::to_string(p) + " has a factor: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(head, 0) == 0) found.push_back(line.substr(head.size()));
  }
  return found;
}

struct range_case {
  int primes;
  unsigned int exponent;
  int bit_min, bit_max;
  size_t expected_in_range; // factors known in the range (a guard on the oracle itself)
};

TEST(GpuSieveClassRun, WholeRangesThroughTfMatchBruteForce) {
  const range_case cases[] = {
      // One row; the exponent just above the minimum exponent 2054. Among the factors the
      // smallest candidate of all, 4127 = 2*2063 + 1, and the composite 4127 * 53639.
      {310, 2063, 12, 30, 5},
      // Bands 1 to 3 (minimum exponent 70290).
      {6966, 70729, 20, 32, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("M" + std::to_string(c.exponent));
    testsupport::temp_dir dir;
    testsupport::scoped_chdir cd(dir.path());
    // GPUSieveSize 4 (the smallest), small blocks so that a class costs little.
    gs_device dev(c.primes, 4 << 20, 1024);
    ASSERT_GE(c.exponent, dev.m.gpu_sieve_min_exponent);
    dev.m.exponent = c.exponent;
    dev.m.bit_min = c.bit_min;
    dev.m.bit_max = dev.m.stage_bit_max = c.bit_max;
    dev.m.checkpoints = 0;
    dev.m.stop_after_factor = 0;
    dev.m.add_file_delay = 0;
    dev.m.verbosity = 1;
    testsupport::stdout_capture cap;
    const int n = tf(&dev.m, 0, 0, KERNEL_AUTO);
    const std::string out = cap.finish();
    EXPECT_NE(out.find("Using GPU kernel \"75bit_mul32_gs\""), std::string::npos) << out;

    const std::vector<std::string> reported = reported_factors(out, c.exponent);
    EXPECT_EQ(n, static_cast<int>(reported.size()));
    // Every report is a factor; those inside the range are exactly the brute-force list
    // (the last block of a class also tests a few candidates past k_max).
    const mpz_class lo = mpz_class(1) << c.bit_min, hi = mpz_class(1) << c.bit_max;
    std::set<std::string> inside;
    for (const std::string &f : reported) {
      const mpz_class v(f);
      EXPECT_TRUE(oracle::divides_mersenne(c.exponent, v)) << f;
      if (v >= lo && v < hi) inside.insert(f);
    }
    const std::vector<std::string> expect =
        oracle::decimal_texts(oracle::factors_between(c.exponent, c.bit_min, c.bit_max));
    EXPECT_EQ(expect.size(), c.expected_in_range);
    EXPECT_EQ(inside, std::set<std::string>(expect.begin(), expect.end()));
  }
}

} // namespace
