// What every factoring thread does around the arithmetic: form its candidate
// f = 2*k*exponent + 1 from the launch's k_start and its offset, and report f through the
// result buffer when 2^exponent mod f is 1.
#pragma once

#include "arith/wide_ops.h"
#include "params.h"

namespace candidate {

typedef unsigned long long u64;

// k = k_start + offset * CLASS_MODULUS, exact in 96 bits.
KAVRIN_HD int96 k_of(int96 k_start, unsigned int offset) {
  return multiword::mad96_u32(k_start, offset, CLASS_MODULUS);
}

// f = 2*k*exponent + 1 mod 2^96 (exact for every candidate below 2^96).
KAVRIN_HD int96 f_of(int96 k, unsigned int exponent) {
  const int96 x = multiword::mul96_u32(k, exponent);
  // Times two, plus one.
  return int96{(x.w0 << 1) | 1u, __funnelshift_l(x.w0, x.w1, 1), __funnelshift_l(x.w1, x.w2, 1)};
}

// The int72 form of k_start as the 24-bit kernel receives it, widened to 96-bit words.
KAVRIN_HD int96 k_of72(int72 k_start, unsigned int offset) {
  const int96 k{k_start.w0 | (k_start.w1 << 24), (k_start.w1 >> 8) | (k_start.w2 << 16),
                k_start.w2 >> 16};
  return k_of(k, offset);
}

// Reports a factor: atomically takes the next slot from word 0 and, while fewer than
// RESULT_MAX_FACTORS were stored, writes the three words most significant first. Later
// factors are only counted, so nothing past word 3 * RESULT_MAX_FACTORS is ever written.
static_assert(1 + 3 * RESULT_MAX_FACTORS <= RESULT_WORDS, "stored factors fit the result buffer");
__device__ __forceinline__ void store_factor(unsigned int *res, unsigned int hi, unsigned int mid,
                                             unsigned int lo) {
  const unsigned int n = atomicAdd(&res[0], 1u);
  if (n < RESULT_MAX_FACTORS) {
    res[1 + 3 * n] = hi;
    res[2 + 3 * n] = mid;
    res[3 + 3 * n] = lo;
  }
}

} // namespace candidate
