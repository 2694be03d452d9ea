// The GPU sieve, host side: the one-time set-up of its tables and device buffers, and the
// three launch steps of a class run (per exponent, per pass start, per pass).
//
// Life of a run: gpu_sieve_setup once at start-up (after the CPU sieve set-up, before the
// self-test); then for every class with a "_gs" kernel gpu_sieve_start_exponent,
// gpu_sieve_start_class(k) and, per pass, gpu_sieve_run followed by the factoring kernel and
// gpu_sieve_start_class for the next pass. Every step waits for the device before returning.
#pragma once

#include <cstdint>

#include "state/mystuff.h"
#include "gpu/runtime.h"

// Rows of the current tables, (gpu_sieve_primes - 54) / 256 after the adjustment.
extern unsigned int gpu_sieve_rows;
// The exponent whose per-exponent values the device tables hold (0: none).
extern unsigned int last_inverse_exponent;

// Adjusts mystuff->gpu_sieve_primes to an accepted count, sets gpu_sieve_min_exponent, builds
// the tables and allocates d_sieve_bits, d_pinfo and d_rowinfo (released by the caller with
// cudaFree). Prints the adjusted count and the minimum exponent at verbosity >= 1. A failing
// CUDA call ends the process with status -1, a failing host allocation with status 1.
void gpu_sieve_setup(mystuff_t *mystuff);

// The three steps return the first failure of their launch or of the wait for the device.

// Computes the per-exponent values for mystuff->exponent unless they are already there.
cudaError_t gpu_sieve_start_exponent(mystuff_t *mystuff);

// Computes every sieving prime's first bit for a pass whose bit 0 is k_min.
cudaError_t gpu_sieve_start_class(mystuff_t *mystuff, uint64_t k_min);

// Sieves the first min(gpu_sieve_size, nbits) bits of the bit array (whole 65536-bit
// segments). Nothing is launched for 0.
cudaError_t gpu_sieve_run(mystuff_t *mystuff, uint64_t nbits);

// The first n primes, 2 first, into out. Ends the process with status 1 when its flags
// cannot be allocated.
void tiny_soe(unsigned int n, unsigned int *out);
