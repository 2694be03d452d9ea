// The per-candidate test of the Barrett kernels, shared by their CPU-sieve and GPU-sieve
// entry points: form f from the offset, compute 2^exponent mod f, report a factor.
#pragma once

#include "kernels/candidate.h"
#include "kernels/pow_select.h"
#include "kernels/thread_batch.h"

namespace barrett {

// LIMIT: 76, 77, 79, 87, 88 or 92. bit_min_minus_63 is used by 87, 88 and 92 only.
template <int LIMIT> struct test {
  unsigned int exponent;
  int96 k_start;
  int exp_bits_left;
  int192 start_power;
  unsigned int *res;
  int bit_min_minus_63;

  KAVRIN_HD int96 pow(int96 f) const {
    if (LIMIT == 76) return modexp::pow_mod_barrett76(exponent, f, exp_bits_left, start_power);
    if (LIMIT == 77) return modexp::pow_mod_barrett77(exponent, f, exp_bits_left, start_power);
    if (LIMIT == 79) return modexp::pow_mod_barrett79(exponent, f, exp_bits_left, start_power);
    if (LIMIT == 92)
      return modexp::pow_mod_barrett92(exponent, f, exp_bits_left, start_power, bit_min_minus_63);
    if (LIMIT == 88)
      return modexp::pow_mod_barrett88(exponent, f, exp_bits_left, start_power, bit_min_minus_63);
    return modexp::pow_mod_barrett87(exponent, f, exp_bits_left, start_power, bit_min_minus_63);
  }

  __device__ __forceinline__ void operator()(unsigned int offset) const {
    KAVRIN_COST_MARK("cand-begin");
    const int96 f = candidate::f_of(candidate::k_of(k_start, offset), exponent);
    if (wide::is_one96(pow(f))) candidate::store_factor(res, f.w2, f.w1, f.w0);
    KAVRIN_COST_MARK("cand-end");
  }

#if !defined(__CUDACC__)
  void batch(const unsigned int *offsets, unsigned int count) const {
    candidate::batch_32(*this, offsets, count);
  }
#endif
};

} // namespace barrett
