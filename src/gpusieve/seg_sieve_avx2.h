// The host backend's AVX2 form of SegSieve's row primes of bands 3 to 5 (seg_sieve.cu): where
// one thread sieves the whole segment (kavrin_block_step), it decodes and clears the primes of
// eight columns at a time. It lives in seg_sieve_avx2.cpp, which the build compiles for the
// host backend alone; a GPU's threads sieve their own shares and never reach it.
#pragma once

#include <atomic>

#include "gpu/device.h"

// On when the processor has AVX2 (cpu/features.h), never off x86-64; tests and benchmarks
// switch it to run both forms.
extern std::atomic<bool> seg_sieve_use_avx2;

// Sieves the groups of bands 3 to 5 of a table of `rows` rows, from rec, the first record
// after band 2, into the segment seg that starts at seg_start, clearing the bits the scalar
// one-thread form clears, and returns true; false, having done nothing, when the switch is off.
__device__ bool seg_sieve_bands_avx2(unsigned int *seg, const unsigned int *rec, unsigned int rows,
                                     unsigned int seg_start);

// The AVX2 form's remainders r[i] = n mod p[i] from the reciprocals rc[i], eight lanes, in the
// form of mod_by_recip_round (round) or mod_by_recip_ceil: for tests. Needs AVX2 (x86-64).
void seg_sieve_remainders_avx2(unsigned int n, const unsigned int *p, const unsigned int *rc,
                               bool round, unsigned int *r);
