// Compile-time parameters shared by host and device code.
// The build defines KAVRIN_LESS_CLASSES for the 420-class deliverable; everything that
// depends on the class count is derived here and nowhere else.
#pragma once

#define PROGRAM_VERSION "0.21"

// Threads per block of every factoring kernel.
#define THREADS_PER_BLOCK 256

#ifndef KAVRIN_LESS_CLASSES
#define MORE_CLASSES
#endif

#ifdef MORE_CLASSES
// 4620 = 2^2 * 3 * 5 * 7 * 11: 960 of the classes can hold factors.
#define CLASS_MODULUS 4620
#define ACTIVE_CLASSES 960
// CPU sieve block: 2*13*17*19*23 bits, a multiple of the four pre-sieved primes that fits
// SIEVE_SIZE_LIMIT KiB.
#define SIEVE_SIZE 193154
#else
// 420 = 2^2 * 3 * 5 * 7: 96 of the classes can hold factors.
#define CLASS_MODULUS 420
#define ACTIVE_CLASSES 96
// CPU sieve block: 5*11*13*17*19 bits.
#define SIEVE_SIZE 230945
#endif

#define SIEVE_SIZE_LIMIT 32
#define SIEVE_SPLIT 250

// Fixed slot counts of the run-state record; NumStreams and CPUStreams never exceed them.
#define NUM_STREAMS_MAX 10
#define CPU_STREAMS_MAX 5

// Result buffer: word 0 counts factors, then up to RESULT_MAX_FACTORS factors of three words.
#define RESULT_WORDS 32
#define RESULT_BYTES (RESULT_WORDS * 4)
#define RESULT_MAX_FACTORS 10

// Self-test runs shift their k window by a random offset below this value.
#define SELFTEST_OFFSET_MODULUS 25000000

// Largest k span the first stage of an assignment may cover before it is split.
#define STAGE_K_LIMIT (static_cast<unsigned long long>(CLASS_MODULUS) * 250000000ULL)
