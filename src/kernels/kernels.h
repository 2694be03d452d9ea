// The factoring kernels, declared from the kernel table (kernel_ids.h). Each thread tests
// candidates f = 2*k*exponent + 1 of one residue class and reports f in res when
// 2^exponent mod f = 1 (word 0 counts factors, up to RESULT_MAX_FACTORS are stored three
// words each, most significant first).
// CPU-sieve kernels: block b tests the THREADS_PER_BLOCK ktab offsets from
// b*THREADS_PER_BLOCK on, with the threads the arithmetic seam maps them to (one per offset
// on a GPU).
// GPU-sieve kernels ("_gs"): block b tests the survivors of bits b*block_bits ...
// (b+1)*block_bits - 1 of sieve_bits (sieve_bits.h), with the threads the arithmetic seam
// gives a slice (the row's threads on a GPU, one with the host's batch form) and the dynamic
// shared memory the class run sizes for them.
// Includable from host .cpp files on both backends; kernel_launch.h launches them with the
// right shape.
#pragma once

#include "gpu/device.h"
#include "kernel_args/int_types.h"
#include "kernels/kernel_ids.h"

// The parameter list of each pairing of sieve and argument kind of the table.
#define KAVRIN_KERNEL_PARAMS_CPU_K72                                                               \
  unsigned int exponent, int72 k_start, const unsigned int *ktab, int exp_bits_left,               \
      int144 start_power, unsigned int *res
#define KAVRIN_KERNEL_PARAMS_CPU_K96                                                               \
  unsigned int exponent, int96 k_start, const unsigned int *ktab, int exp_bits_left,               \
      int192 start_power, unsigned int *res
#define KAVRIN_KERNEL_PARAMS_CPU_K96_BITMIN KAVRIN_KERNEL_PARAMS_CPU_K96, int bit_min_minus_63
#define KAVRIN_KERNEL_PARAMS_GPU_K96                                                               \
  unsigned int exponent, int96 k_start, const unsigned int *sieve_bits, unsigned int block_bits,   \
      int exp_bits_left, int192 start_power, unsigned int *res
#define KAVRIN_KERNEL_PARAMS_GPU_K96_BITMIN KAVRIN_KERNEL_PARAMS_GPU_K96, int bit_min_minus_63

#define KAVRIN_KERNEL_PARAMS(sieve, args) KAVRIN_KERNEL_PARAMS_##sieve##_##args

#define KAVRIN_DECLARE_KERNEL(id, enumerator, name, entry, sieve, args, form, limit, low, one,     \
                              cc1, other, st, threads, blocks)                                     \
  __global__ void __launch_bounds__(threads, blocks) entry(KAVRIN_KERNEL_PARAMS(sieve, args));
KAVRIN_KERNEL_TABLE(KAVRIN_DECLARE_KERNEL)
#undef KAVRIN_DECLARE_KERNEL
