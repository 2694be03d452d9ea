// The inner loops of sieving one block, in their portable form and, on x86-64, with vectors:
// 16-byte ones everywhere there, AVX2 ones when the CPU has them (sieve_use_avx2, chosen once
// at start-up from cpu/features.h). Every form clears the same bits and leaves the same
// positions.
#pragma once

#include <atomic>
#include <cstdint>

#include "sieve/sieve_state.h"

namespace cpu_sieve {

// Primes up to this value go by pattern (on x86-64).
#define PATTERN_PRIME_MAX 128

// True when the AVX2 forms run: the CPU has AVX2. Tests clear it to run the other forms; the
// sieve threads read it as they start a block.
extern std::atomic<bool> sieve_use_avx2;

// The end of the run of sieve-list entries from `from` (below `to`) that go by pattern: none
// but on x86-64.
int pattern_primes_end(int from, int to);

// Clears the bits of sieve-list entries from ... to-1 in block, from the positions in first[],
// which then move on to the next block.
void sieve_pattern_primes(uint32_t *block, int32_t *first, int from, int to);

// Primes up to a block, sieve-list indices from ... to-1, whose position d < p hits the block
// m = SIEVE_SIZE / p times for sure and once more when d + m*p is still inside; the positions
// move on to the next block.
void sieve_block_group(uint32_t *block, int32_t *first, int from, int to, int m);

#if defined(__x86_64__)
// The AVX2 forms (sieve_avx2.cpp). and_pattern: and's the block with the pattern of p, whose
// word j of the table goes onto block word 0.
void and_pattern_avx2(uint32_t *block, const uint32_t *pattern, uint32_t p, uint32_t j);
void block_group_avx2(uint32_t *block, int32_t *first, int from, int to, int m);
#endif

} // namespace cpu_sieve
