// The three kernels of the GPU sieve, launched with blocks of 256 threads on stream 0:
//   CalcModularInverses: once per exponent, gpu_sieve_rows + 1 blocks; fills the per-exponent
//     value of every sieving prime into the rowinfo pairs.
//   CalcBitToClear: once per pass, gpu_sieve_rows + 1 blocks (one per row, the last for the
//     primes below 256); writes every sieving prime's first bit of the pass into pinfo.
//   SegSieve: once per pass, one block per 65536 bits of the bit array; block b sieves bits
//     65536*b ... 65536*b + 65535 in shared memory and writes them out in the representation
//     of kernels/sieve_bits.h (1 = survivor).
// Table layouts: layout.h. Includable from host .cpp files on both backends. The host
// backend's AVX2 form of SegSieve's large primes, with its switch: seg_sieve_avx2.h.
#pragma once

#include "gpu/device.h"
#include "kernel_args/int_types.h"

__global__ void __launch_bounds__(256) CalcModularInverses(unsigned int exponent, int *rowinfo);

__global__ void __launch_bounds__(256)
    CalcBitToClear(unsigned int exponent, int96 k_min, int *rowinfo, unsigned char *pinfo);

__global__ void __launch_bounds__(256)
    SegSieve(unsigned char *bit_array, unsigned char *pinfo, unsigned int rows);
