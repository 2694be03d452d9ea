// The factoring driver: one range of one exponent, all candidates f = 2*k*p + 1 between
// 2^bit_min and 2^stage_bit_max, walked class by class.
#pragma once

#include <cstdint>

#include "state/mystuff.h"

// tf's two reserved results besides the factor count.
#define RET_FAILURE 1000000001
#define RET_STOPPED 1000000002

// tf's results in a self-test run: the factor of k_hint found exactly once, nothing found,
// other or more factors found.
inline constexpr int SELFTEST_PASSED = 0;
inline constexpr int SELFTEST_NOTHING_FOUND = 1;
inline constexpr int SELFTEST_WRONG_FACTORS = 2;

// Factors M(mystuff->exponent) from 2^bit_min to 2^stage_bit_max.
//   RUN_MODE_WORK: returns the factor count (>= 0), RET_FAILURE or RET_STOPPED;
//   the self-test modes: runs class class_hint only, in a window around k_hint, and returns
//   one of the SELFTEST_ results or RET_FAILURE;
//   -1 for any other run_mode.
// kernel is a kernel id, or KERNEL_AUTO to choose one with select_kernel.
int tf(mystuff_t *mystuff, int class_hint, uint64_t k_hint, int kernel);

// A range of multipliers k, both ends included.
struct k_range {
  uint64_t min;
  uint64_t max;
};

// The self-test's narrowing of k: a window [start, start + 4*w] with
// start = k_hint - offset - (k_hint mod w) - 2*w, so that k_hint lies inside it for every
// offset below w. Each end of the window replaces that end of k only where it narrows k and
// did not wrap around 0; a k.max below k.min (k_for_bit_level's 1 for a k beyond 64 bits)
// counts as no upper end.
k_range selftest_window(k_range k, uint64_t k_hint, uint64_t w, unsigned int offset);

// 1 if the class c (k = k_min + c, k_min a multiple of CLASS_MODULUS) can hold factors.
int class_is_active(unsigned int exponent, uint64_t k_min, int c);

// The kernel for the current range and device, or 0 when none fits.
int select_kernel(const mystuff_t *mystuff);
