// GPU sieve set-up: the prime-count adjustment with its printed lines and minimum exponent,
// the accepted row counts, tiny_soe against a plain sieve, and the failure of a device
// allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpusieve/gpusieve.h"
#include "gpusieve/tables.h"
#include "gs_device.h"
#include "gs_primes.h"
#include "support/capture.h"

namespace {

struct adjust_case {
  int configured;
  int adjusted;
  unsigned int rows;
  unsigned int min_exponent;
};

TEST(GpuSieveSetup, AdjustsThePrimeCountAndPrintsIt) {
  const adjust_case cases[] = {
      {82486, 82486, 322, 1055144},       // the default is accepted as it is
      {100000, 99894, 390, 1298112},      // rounded down to the row grid
      {1075000, 1075766, 4202, 16742238}, // the configuration maximum, rounded up
      {0, 54, 0, 252},                    // no rows: only the primes below 256
      {53, 54, 0, 252},
      {200, 54, 0, 252},
      {309, 54, 0, 252},
      {310, 310, 1, 2054},     // one row
      {6454, 6454, 25, 64514}, // band 1 only
      {6710, 6966, 27, 70290}, // 26 rows are never accepted
  };
  for (const auto &c : cases) {
    testsupport::stdout_capture cap;
    gs_device dev(c.configured, 1 << 20, 16384, 1);
    const std::string out = cap.finish();
    EXPECT_EQ(dev.m.gpu_sieve_primes, c.adjusted) << c.configured;
    EXPECT_EQ(gpu_sieve_rows, c.rows) << c.configured;
    EXPECT_EQ(dev.m.gpu_sieve_min_exponent, c.min_exponent) << c.configured;
    EXPECT_EQ(dev.m.gpu_sieve_min_exponent, gs_primes::all()[c.adjusted - 1] + 1);
    EXPECT_EQ(out, "  GPUSievePrimes (adjusted) " + std::to_string(c.adjusted) +
                       "\n  GPUsieve minimum exponent " + std::to_string(c.min_exponent) + "\n");
  }
}

TEST(GpuSieveSetup, SilentAtVerbosityZero) {
  testsupport::stdout_capture cap;
  gs_device dev(6454, 1 << 20, 16384, 0);
  EXPECT_EQ(cap.finish(), "");
  EXPECT_NE(dev.m.d_sieve_bits, nullptr);
  EXPECT_NE(dev.m.d_pinfo, nullptr);
  EXPECT_NE(dev.m.d_rowinfo, nullptr);
}

TEST(GpuSieveAdjust, RoundsUpToTheNextAcceptedRowCount) {
  // Accepted row counts: 0, 1, 4, 7, ... 25, 27, 30, ... 48, 49, 53, ... 317, 318, 322, ...
  const unsigned int cases[][2] = {
      {0, 0},   {1, 1},   {2, 4},     {3, 4},     {4, 4},     {5, 7},     {24, 25},
      {25, 25}, {26, 27}, {27, 27},   {28, 30},   {46, 48},   {48, 48},   {49, 49},
      {50, 53}, {53, 53}, {315, 317}, {317, 317}, {318, 318}, {319, 322}, {4199, 4202},
  };
  for (const auto &c : cases) {
    unsigned int rows = 99;
    const int v = gpu_sieve_adjust_primes(54 + 256 * static_cast<int>(c[0]) + 255, &rows);
    EXPECT_EQ(rows, c[1]) << c[0];
    EXPECT_EQ(v, 54 + 256 * static_cast<int>(c[1])) << c[0];
  }
}

TEST(TinySoe, FirstPrimesAsAPlainSieve) {
  for (unsigned int n : {1u, 2u, 54u, 310u, 1075766u}) {
    // One guard word behind the n entries.
    std::vector<unsigned int> out(n + 1, 0xdeadbeefu);
    tiny_soe(n, out.data());
    EXPECT_EQ(out[n], 0xdeadbeefu) << n;
    const std::vector<unsigned int> expect(gs_primes::all().begin(), gs_primes::all().begin() + n);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin())) << n;
  }
}

TEST(GpuSieveSetupDeathTest, DeviceAllocationFailureEndsWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A bit array no allocator can give.
  EXPECT_EXIT(gs_device dev(310, -8), testing::ExitedWithCode(255),
              "^gpusieve\\([0-9]+\\) : CUDA Runtime API error 2: .*\\.\n$");
}

} // namespace
