// The three kernels of the GPU sieve, launched with blocks of 256 threads on stream 0:
//   CalcModularInverses: once per exponent, gpu_sieve_rows + 1 blocks; fills the per-exponent
//     value of every sieving prime into the rowinfo pairs.
//   CalcBitToClear: once per pass, gpu_sieve_rows + 1 blocks (one per row, the last for the
//     primes below 256); writes every sieving prime's first bit of the pass into pinfo.
//   SegSieve: once per pass, one block per 65536 bits of the bit array; block b sieves bits
//     65536*b ... 65536*b + 65535 in shared memory and writes them out in the representation
//     of kernels/sieve_bits.h (1 = survivor).
// Table layouts: layout.h. Includable from host .cpp files on both backends.
#pragma once

#include "gpu/device.h"
#include "kernel_args/int_types.h"

__global__ void __launch_bounds__(256) CalcModularInverses(unsigned int exponent, int *rowinfo);

__global__ void __launch_bounds__(256)
    CalcBitToClear(unsigned int exponent, int96 k_min, int *rowinfo, unsigned char *pinfo);

__global__ void __launch_bounds__(256)
    SegSieve(unsigned char *bit_array, unsigned char *pinfo, unsigned int rows);

#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
// Host backend: SegSieve's one-thread form decodes and clears the primes of bands 3 to 5
// eight columns at a time with AVX2 when the processor has it (chosen once at start-up; tests
// switch it to run both forms).
extern bool seg_sieve_use_avx2;
// The AVX2 form's remainders r[i] = n mod p[i] from the reciprocals rc[i], eight lanes, in the
// form of mod_by_recip_round (round) or mod_by_recip_ceil: for tests. Needs AVX2.
void seg_sieve_remainders_avx2(unsigned int n, const unsigned int *p, const unsigned int *rc,
                               bool round, unsigned int *r);
#endif
