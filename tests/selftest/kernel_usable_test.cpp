// kernel_usable(): known answers at the edges of every kernel's bit-level rule, the GPU-sieve
// condition with its unsigned exponent comparison, and agreement with the rule table for
// every id, bit_min and stage_bit_max the program can meet.
#include <gtest/gtest.h>

#include "state/mystuff.h"
#include "selftest/selftest.h"
#include "usable_rules.h"

namespace {

struct usable_case {
  int kernel;
  int bit_min, stage_bit_max;
  bool expected;
};

// With the GPU sieve on and a large enough exponent.
const usable_case kEdges[] = {
    {1, 70, 71, true},   {1, 71, 72, false},  {1, 17, 18, true},
    {2, 74, 75, true},   {2, 75, 76, false},  {10, 74, 75, true},
    {10, 75, 76, false}, {3, 94, 95, true},   {3, 95, 96, false},
    {11, 94, 95, true},  {11, 95, 96, false}, {3, 20, 90, true}, // no lower limit, no width limit
    {4, 63, 64, false},  {4, 64, 65, true},   {4, 75, 76, true},
    {4, 76, 77, false},  {4, 64, 76, true},   {12, 63, 64, false},
    {12, 75, 76, true},  {5, 76, 77, true},   {5, 77, 78, false},
    {13, 76, 77, true},  {13, 63, 64, false}, {6, 78, 79, true},
    {6, 79, 80, false},  {6, 64, 79, true},   {14, 78, 79, true},
    {7, 64, 65, false},  {7, 65, 66, true},   {7, 86, 87, true},
    {7, 87, 88, false},  {7, 65, 67, false},  {15, 86, 87, true},
    {15, 64, 65, false}, {8, 87, 88, true},   {8, 88, 89, false},
    {8, 70, 72, false},  {16, 87, 88, true},  {9, 91, 92, true},
    {9, 92, 93, false},  {9, 80, 82, false},  {17, 91, 92, true},
    {17, 92, 93, false}, {17, 65, 66, true},  {0, 70, 71, false},
    {-1, 70, 71, false}, {18, 70, 71, false}, {100, 70, 71, false},
};

mystuff_t state(unsigned int exponent, int bit_min, int stage_bit_max, int sieve_on_gpu,
                unsigned int gpu_sieve_min_exponent) {
  mystuff_t m;
  mystuff_init(&m);
  m.exponent = exponent;
  m.bit_min = bit_min;
  m.bit_max = stage_bit_max;
  m.stage_bit_max = stage_bit_max;
  m.sieve_on_gpu = sieve_on_gpu;
  m.gpu_sieve_min_exponent = gpu_sieve_min_exponent;
  return m;
}

TEST(KernelUsable, EdgesOfTheBitLevelRules) {
  for (const usable_case &c : kEdges) {
    const mystuff_t m = state(60000359u, c.bit_min, c.stage_bit_max, 1, 1055144u);
    EXPECT_EQ(kernel_usable(c.kernel, &m), c.expected)
        << "kernel " << c.kernel << ", " << c.bit_min << " ... " << c.stage_bit_max;
  }
}

struct gs_case {
  int sieve_on_gpu;
  unsigned int exponent, min_exponent;
  bool gs_usable;
};

TEST(KernelUsable, GpuSieveKernelsNeedTheSieveAndTheMinimumExponent) {
  const gs_case cases[] = {
      {0, 60000359u, 1055144u, false}, // sieve off
      {1, 60000359u, 1055144u, true},
      {1, 1055144u, 1055144u, true},  // at the minimum
      {1, 1055143u, 1055144u, false}, // just below it
      {1, 500953u, 1055144u, false},  // the small exponents of the last group
      {1, 500953u, 252u, true},
      {1, 3321928619u, 1055144u, true}, // above 2^31: compared unsigned
      {1, 100043u, 0x80000000u, false}, // a minimum above 2^31 as well
      {1, 3321928619u, 0x80000000u, true},
  };
  for (const gs_case &c : cases) {
    const mystuff_t m = state(c.exponent, 70, 71, c.sieve_on_gpu, c.min_exponent);
    for (int gs_id = 10; gs_id <= 17; ++gs_id) {
      const bool bits_ok = selftest_rules::usable(gs_id, 70, 71, true);
      EXPECT_EQ(kernel_usable(gs_id, &m), c.gs_usable && bits_ok)
          << "kernel " << gs_id << ", M" << c.exponent << ", minimum " << c.min_exponent
          << ", SieveOnGPU " << c.sieve_on_gpu;
    }
    // The CPU-sieve kernels do not care about the GPU sieve; all of them take 70 ... 71.
    for (int cpu_id = 1; cpu_id <= 9; ++cpu_id)
      EXPECT_TRUE(kernel_usable(cpu_id, &m)) << cpu_id;
  }
}

TEST(KernelUsable, AgreesWithTheRuleTableEverywhere) {
  for (int gs = 0; gs <= 1; ++gs) {
    for (int bit_min = 0; bit_min <= 95; ++bit_min) {
      for (int stage = bit_min + 1; stage <= 96; ++stage) {
        const mystuff_t m = state(60000359u, bit_min, stage, gs, 1055144u);
        for (int id = -1; id <= 18; ++id) {
          ASSERT_EQ(kernel_usable(id, &m), selftest_rules::usable(id, bit_min, stage, gs == 1))
              << "kernel " << id << ", " << bit_min << " ... " << stage << ", gs " << gs;
        }
      }
    }
  }
}

} // namespace
