// The CPU sieve's process-wide state and the layout constants of its bit arrays. Shared by the
// sieve's own sources; tests read it to check the tables.
#pragma once

#include <cstdint>

#include "sieve/sieve.h"

static_assert(SIEVE_SIZE > 0, "a sieve block needs bits");
static_assert(SIEVE_SIZE <= SIEVE_SIZE_LIMIT * 8192, "a sieve block must fit SIEVE_SIZE_LIMIT KiB");
static_assert(SIEVE_SPLIT <= SIEVE_PRIMES_MIN, "every sieve list must reach SIEVE_SPLIT");
static_assert(SIEVE_SPLIT > SIEVE_CLASS_PRIMES + 4, "the word-stride primes follow the pre-sieved");

// Whole 32-bit words of a block, and the bits of the partial word after them.
#define SIEVE_WORDS (SIEVE_SIZE / 32)
#define SIEVE_TAIL_BITS (SIEVE_SIZE % 32)
// Words allocated per bit array, and the bytes that hold the SIEVE_SIZE bits.
#define SIEVE_ALLOC_WORDS (SIEVE_SIZE / 32 + 1)
#define SIEVE_BYTES ((SIEVE_SIZE + 7) / 8)
#define PRIME_TABLE_SIZE (SIEVE_PRIMES_MAX + SIEVE_PRIMES_EXTRA)

namespace cpu_sieve {

// The odd primes in ascending order: 3, 5, 7, ... 2750479.
extern int32_t prime_table[PRIME_TABLE_SIZE];
// The current class's primes: prime_table without the ones the exponent may not use.
extern int32_t sieve_list[SIEVE_PRIMES_MAX];
// Entry i (i >= SIEVE_CLASS_PRIMES): bit, counted from the start of the next block to be
// sieved, of the first j there with sieve_list[i] dividing f. May exceed SIEVE_SIZE for
// primes larger than a block.
extern int32_t k_init[SIEVE_PRIMES_MAX];

// Bit b lives in word b/32 at bit b%32; a set bit means the candidate survives.
// The block being read out, where it was sieved: in the sieve threads' ring, in the caller's
// round, or in sieve_block_store. It stays in place until the next block is taken.
extern uint32_t *sieve_block;
extern uint32_t *sieve_block_store; // a block of sieve_setup's own, SIEVE_ALLOC_WORDS words
extern uint32_t *sieve_pattern;     // the class's block with the pre-sieved primes removed
// Bit of sieve_block where the next sieve_next_grid() resumes; SIEVE_SIZE: no block open.
extern int32_t sieve_position;
// Set by sieve_start_class_early(), cleared by the first grid taken or the next start.
extern bool class_started_early;

extern uint32_t bit_set_mask[32];   // 1 << i
extern uint32_t bit_clear_mask[32]; // ~(1 << i)
// For every byte value: slots 0 ... n-1 the positions of its n set bits in ascending order,
// slot 8 the count n. Slots n ... 7 are 0 and are written out as spare entries.
extern int32_t bit_position_table[256][9];

// Sets the calling thread's filler to the class that sieve_start_class has just set up, from
// the positions in k_init.
void sieve_grid_start_class(int sieve_limit);

// The sieve threads (sieve_pool.cpp): true while more than one thread sieves the classes.
bool sieve_pool_active();
// The class's next block, sieved by the pool (SIEVE_ALLOC_WORDS words). It stays valid until
// the next call, the next class start or a change of the pool.
uint32_t *sieve_pool_take_block();
// Stops the pool's work on the current class, before the class state is rebuilt.
void sieve_pool_stop_class();
// Starts the pool on the class that sieve_start_class has just set up.
void sieve_pool_start_class(int sieve_limit);

} // namespace cpu_sieve
