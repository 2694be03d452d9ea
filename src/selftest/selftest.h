// The built-in self-test: every usable kernel, fed by its sieve, must find known factors in
// short ranges. The start-up run takes nine cases and prints only its summary; -st and -st2
// run the whole table with full output and a per-kernel summary.
#pragma once

#include "state/mystuff.h"

// simple = 1: the short list, simple = 0: every case. Returns 0 when every test succeeded,
// 1 when any failed, RET_FAILURE at once on a fatal error of tf.
int run_selftest(mystuff_t *mystuff, int simple);

// Whether `kernel` can run bit_min ... stage_bit_max of the current exponent.
bool kernel_usable(int kernel, const mystuff_t *mystuff);
