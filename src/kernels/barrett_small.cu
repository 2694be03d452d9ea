// kavrin_barrett76, kavrin_barrett77, kavrin_barrett79: CPU-sieve Barrett kernels for
// lower bit levels of at least 64 (fixed reduction shift 63).
#include "kernels/barrett_test.h"
#include "kernels/kernels.h"

#define KAVRIN_BARRETT_CPU(LIMIT)                                                                  \
  __global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett##LIMIT(                                      \
      unsigned int exponent, int96 k_start, const unsigned int *ktab, int exp_bits_left,           \
      int192 start_power, unsigned int *res) {                                                     \
    const barrett::test<LIMIT> t{exponent, k_start, exp_bits_left, start_power, res, 0};           \
    candidate::test_ktab(ktab, t);                                                                 \
  }

KAVRIN_BARRETT_CPU(76)
KAVRIN_BARRETT_CPU(77)
KAVRIN_BARRETT_CPU(79)
