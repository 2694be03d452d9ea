// The seventeen factoring kernels. Each thread tests one candidate f = 2*k*exponent + 1 of
// one residue class and reports f in res when 2^exponent mod f = 1 (word 0 counts factors,
// up to RESULT_MAX_FACTORS are stored three words each, most significant first).
// Launch with blocks of THREADS_PER_BLOCK threads. CPU-sieve kernels: one ktab offset per
// thread. GPU-sieve kernels ("_gs"): block b tests the survivors of bits
// b*block_bits ... (b+1)*block_bits - 1 of sieve_bits (sieve_bits.h), with the dynamic
// shared memory the class run sizes for them.
// Includable from host .cpp files on both backends (launch through gpu/launch.h).
#pragma once

#include "gpu/device.h"
#include "kernel_args/int_types.h"

#define KAVRIN_FACTOR_BOUNDS __launch_bounds__(256, 2)

// CPU-sieve kernels.
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_71(unsigned int exponent, int72 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int144 start_power, unsigned int *res);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_75(unsigned int exponent, int96 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int192 start_power, unsigned int *res);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_95(unsigned int exponent, int96 k_start,
                                               const unsigned int *ktab, int exp_bits_left,
                                               int192 start_power, unsigned int *res);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett76(unsigned int exponent, int96 k_start,
                                                      const unsigned int *ktab, int exp_bits_left,
                                                      int192 start_power, unsigned int *res);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett77(unsigned int exponent, int96 k_start,
                                                      const unsigned int *ktab, int exp_bits_left,
                                                      int192 start_power, unsigned int *res);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett79(unsigned int exponent, int96 k_start,
                                                      const unsigned int *ktab, int exp_bits_left,
                                                      int192 start_power, unsigned int *res);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett87(unsigned int exponent, int96 k_start,
                                                      const unsigned int *ktab, int exp_bits_left,
                                                      int192 start_power, unsigned int *res,
                                                      int bit_min_minus_63);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett88(unsigned int exponent, int96 k_start,
                                                      const unsigned int *ktab, int exp_bits_left,
                                                      int192 start_power, unsigned int *res,
                                                      int bit_min_minus_63);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett92(unsigned int exponent, int96 k_start,
                                                      const unsigned int *ktab, int exp_bits_left,
                                                      int192 start_power, unsigned int *res,
                                                      int bit_min_minus_63);

// GPU-sieve kernels.
#define KAVRIN_GS_PARAMS                                                                           \
  unsigned int exponent, int96 k_start, const unsigned int *sieve_bits, unsigned int block_bits,   \
      int exp_bits_left, int192 start_power, unsigned int *res
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_75_gs(KAVRIN_GS_PARAMS);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_95_gs(KAVRIN_GS_PARAMS);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett76_gs(KAVRIN_GS_PARAMS);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett77_gs(KAVRIN_GS_PARAMS);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett79_gs(KAVRIN_GS_PARAMS);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett87_gs(KAVRIN_GS_PARAMS, int bit_min_minus_63);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett88_gs(KAVRIN_GS_PARAMS, int bit_min_minus_63);
__global__ void KAVRIN_FACTOR_BOUNDS kavrin_barrett92_gs(KAVRIN_GS_PARAMS, int bit_min_minus_63);
#undef KAVRIN_GS_PARAMS
