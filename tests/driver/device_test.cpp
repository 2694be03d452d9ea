// The pure rules of the device set-up: threads per grid, CUDA cores per multiprocessor, and
// whole-argument number parsing.
#include <gtest/gtest.h>

#include <climits>

#include "driver/device.h"
#include "driver/options.h"

namespace {

TEST(ThreadsPerGrid, LargestPowerOfTwoMultipleWithinLimit) {
  struct {
    int multiprocessors, limit, expect;
  } cases[] = {
      {30, 1048576, 983040},  // 7680 * 2^7 <= 1048576 < 7680 * 2^8
      {1024, 131072, 262144}, // already above the limit: never below one block per MP
      {1, 131072, 131072},    {3, 1048576, 786432},   {3, 131072, 98304},
      {15, 1048576, 983040},  {16, 1048576, 1048576}, // exactly on the limit
      {80, 524288, 327680},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(threads_per_grid_for(c.multiprocessors, c.limit), c.expect)
        << c.multiprocessors << " MPs, limit " << c.limit;
  }
}

// SieveThreads: a set count is kept; automatic (0) gives a discrete GPU one sieve thread and
// a device on the host's own cores with more than four kernel threads one per two up to four,
// then one more per eight; else one.
TEST(SieveThreads, SettingOrDeviceKind) {
  struct {
    int setting, integrated, multiprocessors, expect;
  } cases[] = {{0, 0, 80, 1}, {0, 1, 1, 1},  {0, 1, 4, 1},   {0, 1, 5, 3},  {0, 1, 8, 4},
               {0, 1, 15, 4}, {0, 1, 16, 5}, {0, 1, 64, 11}, {3, 0, 80, 3}, {2, 1, 15, 2}};
  for (const auto &c : cases) {
    EXPECT_EQ(sieve_threads_for(c.setting, c.integrated, c.multiprocessors), c.expect)
        << "SieveThreads=" << c.setting << " integrated=" << c.integrated << ", "
        << c.multiprocessors << " MPs";
  }
}

TEST(CudaCores, KnownCapabilitiesOnly) {
  struct {
    int major, minor, cores;
  } cases[] = {{1, 0, 8}, {1, 3, 8},   {2, 0, 32},  {2, 1, 48}, {2, 2, 0}, {3, 0, 192}, {3, 7, 192},
               {4, 0, 0}, {5, 0, 128}, {5, 2, 128}, {6, 1, 0},  {7, 5, 0}, {0, 0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(cuda_cores_per_mp(c.major, c.minor), c.cores) << c.major << "." << c.minor;
  }
}

TEST(CudaVersions, MajorDotMinor) {
  const struct {
    int version;
    const char *text;
  } cases[] = {{8000, "8.0"},   {11080, "11.8"}, {12000, "12.0"}, {12080, "12.8"},
               {12090, "12.9"}, {13000, "13.0"}, {13010, "13.1"}, {0, "0.0"}};
  for (const auto &c : cases) {
    char text[32];
    format_cuda_version(c.version, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.version;
  }
}

TEST(CudaArchitectures, AsTheMessageNamesThem) {
  const struct {
    const char *cmake, *text;
  } cases[] = {
      {"75-real 89", "sm_75, sm_89 and PTX for compute_89"},
      {"75-real 86-real 89-real 120", "sm_75, sm_86, sm_89, sm_120 and PTX for compute_120"},
      {"89-real", "sm_89"},
      {"90-virtual", "PTX for compute_90"},
      {"all-major", "all-major"},
      {"", "no architecture"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(describe_architectures(c.cmake), c.text) << c.cmake;
}

TEST(NumberParsing, WholeArgumentBaseTen) {
  int i = 42;
  EXPECT_TRUE(parse_int32("-7", &i));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(parse_int32("2147483647", &i));
  EXPECT_EQ(i, INT_MAX);
  for (const char *bad : {"", "2x", "1.5", "0x10", "2147483648", "-2147483649", " "}) {
    i = 42;
    EXPECT_FALSE(parse_int32(bad, &i)) << bad;
    EXPECT_EQ(i, 42);
  }
  unsigned int u = 0;
  EXPECT_TRUE(parse_uint32("4294967295", &u));
  EXPECT_EQ(u, 4294967295u);
  // "-18446744073709551615" is what strtoull negates to 1.
  for (const char *bad :
       {"", "4294967296", "-1", "-4294967295", "-18446744073709551615", " -0", "12a"}) {
    EXPECT_FALSE(parse_uint32(bad, &u)) << bad;
  }
}

} // namespace
