// The table of known factors f = 2*k*p + 1 of M(p) with 2^bit_level <= f < 2^(bit_level+1).
#pragma once

#include <cstdint>

struct selftest_case {
  unsigned int exponent;
  int bit_level;
  uint64_t k;
};

extern const selftest_case selftest_cases[];
extern const int selftest_case_count;

// Indices into selftest_cases of the short list the start-up self-test runs, in its order.
extern const int selftest_short_list[9];
