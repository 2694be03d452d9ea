// kavrin_71: the 24-bit-limb CPU-sieve kernel (factors below 2^71, int72/int144 arguments).
#include "kernels/candidate.h"
#include "kernels/kernels.h"
#include "kernels/pow_select.h"
#include "kernels/thread_batch.h"

namespace {

struct test_71 {
  unsigned int exponent;
  int72 k_start;
  int exp_bits_left;
  int144 start_power;
  unsigned int *res;

  __device__ __forceinline__ void operator()(unsigned int offset) const {
    KAVRIN_COST_MARK("cand-begin");
    const int72 f = modexp::to72(candidate::f_of(candidate::k_of72(k_start, offset), exponent));
    const int72 r = modexp::pow_mod_71(exponent, f, exp_bits_left, start_power);
    if (r.w0 == 1u && r.w1 == 0u && r.w2 == 0u) candidate::store_factor(res, f.w2, f.w1, f.w0);
    KAVRIN_COST_MARK("cand-end");
  }

#if !defined(__CUDACC__)
  void batch(const unsigned int *offsets, unsigned int count) const {
    candidate::batch_71(*this, offsets, count);
  }
#endif
};

} // namespace

__global__ void KAVRIN_FACTOR_BOUNDS kavrin_71(unsigned int exponent, int72 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int144 start_power, unsigned int *res) {
  candidate::test_ktab(ktab, test_71{exponent, k_start, exp_bits_left, start_power, res});
}
