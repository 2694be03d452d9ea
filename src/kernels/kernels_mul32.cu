// kavrin_75, kavrin_95 and their GPU-sieve twins: 32-bit words, reciprocal reduction with
// the shift taken from each candidate's own bit length, for any lower bit level.
#include "kernels/candidate.h"
#include "kernels/gs_collect.h"
#include "kernels/kernels.h"
#include "kernels/pow_select.h"
#include "kernels/thread_batch.h"

namespace {

template <int KIND> struct test_mul32 {
  unsigned int exponent;
  int96 k_start;
  int exp_bits_left;
  int192 start_power;
  unsigned int *res;

  __device__ __forceinline__ void operator()(unsigned int offset) const {
    KAVRIN_COST_MARK("cand-begin");
    const int96 f = candidate::f_of(candidate::k_of(k_start, offset), exponent);
    const int96 r = KIND == 75 ? modexp::pow_mod_75(exponent, f, exp_bits_left, start_power)
                               : modexp::pow_mod_95(exponent, f, exp_bits_left, start_power);
    if (wide::is_one96(r)) candidate::store_factor(res, f.w2, f.w1, f.w0);
    KAVRIN_COST_MARK("cand-end");
  }

#if !defined(__CUDACC__)
  void batch(const unsigned int *offsets, unsigned int count) const {
    candidate::batch_32(*this, offsets, count);
  }
#endif
};

} // namespace

__global__ void KAVRIN_FACTOR_BOUNDS kavrin_75(unsigned int exponent, int96 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int192 start_power, unsigned int *res) {
  const test_mul32<75> t{exponent, k_start, exp_bits_left, start_power, res};
  candidate::test_ktab(ktab, t);
}

__global__ void KAVRIN_FACTOR_BOUNDS kavrin_95(unsigned int exponent, int96 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int192 start_power, unsigned int *res) {
  const test_mul32<95> t{exponent, k_start, exp_bits_left, start_power, res};
  candidate::test_ktab(ktab, t);
}

__global__ void KAVRIN_FACTOR_BOUNDS kavrin_75_gs(unsigned int exponent, int96 k_start,
                                                  const unsigned int *sieve_bits,
                                                  unsigned int block_bits, int exp_bits_left,
                                                  int192 start_power, unsigned int *res) {
  survivor_collection::run_block(
      sieve_bits, block_bits, test_mul32<75>{exponent, k_start, exp_bits_left, start_power, res});
}

__global__ void KAVRIN_FACTOR_BOUNDS kavrin_95_gs(unsigned int exponent, int96 k_start,
                                                  const unsigned int *sieve_bits,
                                                  unsigned int block_bits, int exp_bits_left,
                                                  int192 start_power, unsigned int *res) {
  survivor_collection::run_block(
      sieve_bits, block_bits, test_mul32<95>{exponent, k_start, exp_bits_left, start_power, res});
}
