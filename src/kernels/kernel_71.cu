// kavrin_71: the 24-bit-limb CPU-sieve kernel (factors below 2^71, int72/int144 arguments).
#include "kernels/candidate.h"
#include "kernels/kernels.h"
#include "kernels/pow_select.h"

__global__ void KAVRIN_FACTOR_BOUNDS kavrin_71(unsigned int exponent, int72 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int144 start_power, unsigned int *res) {
  const unsigned int i = blockIdx.x * THREADS_PER_BLOCK + threadIdx.x;
  KAVRIN_COST_MARK("cand-begin");
  const int96 f96 = candidate::f_of(candidate::k_of72(k_start, ktab[i]), exponent);
  const int72 f = modexp::to72(f96);
  const int72 r = modexp::pow_mod_71(exponent, f, exp_bits_left, start_power);
  if (r.w0 == 1u && r.w1 == 0u && r.w2 == 0u) candidate::store_factor(res, f.w2, f.w1, f.w0);
  KAVRIN_COST_MARK("cand-end");
}
