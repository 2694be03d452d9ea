// A stand-in for the factoring driver: this test binary defines tf() itself, so the self-test
// runs without any kernel work and every call is recorded with the run state it saw. Each
// call reports success.
#pragma once

#include <cstdint>
#include <vector>

struct tf_call {
  unsigned int exponent;
  int bit_min, bit_max, stage_bit_max;
  int class_hint;
  uint64_t k_hint;
  int kernel;
};

// Every tf() call since the last clear, in order.
extern std::vector<tf_call> recorded_tf_calls;
