// The factoring driver: one range of one exponent, all candidates f = 2*k*p + 1 between
// 2^bit_min and 2^stage_bit_max, walked class by class.
#pragma once

#include <cstdint>

#include "state/mystuff.h"

// tf's two reserved results besides the factor count.
#define RET_FAILURE 1000000001
#define RET_STOPPED 1000000002

// Factors M(mystuff->exponent) from 2^bit_min to 2^stage_bit_max.
//   run_mode 0: returns the factor count (>= 0), RET_FAILURE or RET_STOPPED;
//   run_mode 1, 2 (self-test): runs class class_hint only, in a window around k_hint, and
//   returns 0 (the factor with k_hint found exactly once), 1 (nothing found), 2 (wrong
//   factors), or RET_FAILURE; -1 for any other run_mode.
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
