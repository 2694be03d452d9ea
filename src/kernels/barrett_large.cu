// kavrin_barrett87, kavrin_barrett88, kavrin_barrett92: CPU-sieve Barrett kernels for
// one-bit ranges from 2^65 on; the reduction shift is bit_min - 1.
#include "kernels/barrett_test.h"
#include "kernels/kernels.h"

#define KAVRIN_BARRETT_CPU(LIMIT)                                                                  \
  __global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett##LIMIT(                                      \
      unsigned int exponent, int96 k_start, const unsigned int *ktab, int exp_bits_left,           \
      int192 start_power, unsigned int *res, int bit_min_minus_63) {                               \
    const barrett::test<LIMIT> t{exponent,    k_start, exp_bits_left,                              \
                                 start_power, res,     bit_min_minus_63};                          \
    candidate::test_ktab(ktab, t);                                                                 \
  }

KAVRIN_BARRETT_CPU(87)
KAVRIN_BARRETT_CPU(88)
KAVRIN_BARRETT_CPU(92)
