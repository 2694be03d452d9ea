// CPU candidate sieve: removes from one residue class of k every candidate f = 2*k*p + 1 that
// has a small prime divisor and hands the survivors to the class run as tables of 32-bit
// offsets, one table per kernel grid. All state is process-wide and used by one thread.
//
// Life of a run: sieve_setup() once, then per class sieve_start_class() followed by as many
// sieve_next_grid() calls as the class needs, and sieve_free() at the very end. The calls
// come from one thread; with sieve_set_threads() more threads help it sieve.
#pragma once

#include <cstdint>

#include "params.h"

// Spare primes beyond SIEVE_PRIMES_MAX, replacing the primes a given exponent may not use.
#define SIEVE_PRIMES_EXTRA 25

// Fills the prime table and the bit tables and allocates the two bit arrays of SIEVE_SIZE
// bits. Ends the process with status 1 when the allocation fails.
void sieve_setup();

// Releases the two bit arrays of sieve_setup() and ends the sieve threads; the tables are
// static and stay.
void sieve_free();

// The number of host threads that sieve (1, the default: the calling thread alone). With
// more, sieve_start_class() sets them to work on the class's blocks in runs of a few blocks
// each, round robin, and sieve_next_grid() hands out their survivors in order: the offsets
// are exactly those of one thread. Call between classes.
void sieve_set_threads(int threads);
int sieve_threads();

// Starts the class whose block 0, bit j is k = k_start + j*CLASS_MODULUS, sieving with
// sieve_limit primes (SIEVE_PRIMES_MIN ... SIEVE_PRIMES_MAX, not checked). Primes that could
// themselves be factors of M(exponent), and the exponent itself, are left out and replaced by
// the next primes of the table; when the table runs out the process ends with status 1.
void sieve_start_class(unsigned int exponent, uint64_t k_start, int sieve_limit);

// Starts the class of sieve_start_class(exponent, k_start, sieve_limit) ahead of time, while
// the caller still waits for the kernels of the class before: the sieve threads begin on its
// first grids at once. The caller's sieve_start_class() with the same arguments, before any
// sieve_next_grid(), then keeps this start; any other call starts afresh. Without sieve
// threads it does nothing (one thread gains nothing by starting early).
void sieve_start_class_early(unsigned int exponent, uint64_t k_start, int sieve_limit);

// Writes exactly count (> 0) strictly increasing offsets to out: entry e stands for
// k = k_base + out[e]*CLASS_MODULUS, where k_base is the k at which this call resumed. The
// caller keeps k_base: k_start for the first call of a class, then advanced after each call by
// (out[count-1] + 1)*CLASS_MODULUS. sieve_limit is the value the class was started with.
void sieve_next_grid(int count, uint32_t *out, int sieve_limit);

// The x in [0, p) with a*x = rhs (mod p), for a prime p and 0 < a < p.
int mod_solve(int a, int p, int rhs);
