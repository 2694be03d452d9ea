// The six GPU-sieve Barrett kernels (kavrin_barrett76_gs ... kavrin_barrett92_gs): the
// candidate collection of gs_collect.h around the Barrett tests of their CPU-sieve twins.
#include "kernels/barrett_test.h"
#include "kernels/gs_collect.h"
#include "kernels/kernels.h"

#define KAVRIN_BARRETT_GS_SMALL(LIMIT)                                                             \
  __global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett##LIMIT##_gs(                                 \
      unsigned int exponent, int96 k_start, const unsigned int *sieve_bits,                        \
      unsigned int block_bits, int exp_bits_left, int192 start_power, unsigned int *res) {         \
    survivor_collection::run_block(                                                                \
        sieve_bits, block_bits,                                                                    \
        barrett::test<LIMIT>{exponent, k_start, exp_bits_left, start_power, res, 0});              \
  }

#define KAVRIN_BARRETT_GS_LARGE(LIMIT)                                                             \
  __global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett##LIMIT##_gs(                                 \
      unsigned int exponent, int96 k_start, const unsigned int *sieve_bits,                        \
      unsigned int block_bits, int exp_bits_left, int192 start_power, unsigned int *res,           \
      int bit_min_minus_63) {                                                                      \
    survivor_collection::run_block(sieve_bits, block_bits,                                         \
                                   barrett::test<LIMIT>{exponent, k_start, exp_bits_left,          \
                                                        start_power, res, bit_min_minus_63});      \
  }

KAVRIN_BARRETT_GS_SMALL(76)
KAVRIN_BARRETT_GS_SMALL(77)
KAVRIN_BARRETT_GS_SMALL(79)
KAVRIN_BARRETT_GS_LARGE(87)
KAVRIN_BARRETT_GS_LARGE(88)
KAVRIN_BARRETT_GS_LARGE(92)
