// Compile-time parameters shared by host and device code.
// Libraries that depend on the class count are built once per deliverable, with
// KAVRIN_CLASSES defined to 4620 or 420; everything that depends on the class count is derived
// here and nowhere else. Libraries built once for both (configuration, work files, timing)
// see no KAVRIN_CLASSES and therefore none of the class-count parameters: using one there is
// a compile error, not a silent choice of 4620.
#pragma once

#define PROGRAM_VERSION "0.21"

// Threads per block of every factoring kernel.
#define THREADS_PER_BLOCK 256

#if defined(KAVRIN_CLASSES)
#if KAVRIN_CLASSES == 4620
#define MORE_CLASSES
#define MORE_CLASSES_ENABLED 1
// 4620 = 2^2 * 3 * 5 * 7 * 11: 960 of the classes can hold factors.
#define CLASS_MODULUS 4620
#define ACTIVE_CLASSES 960
// CPU sieve block: 2*13*17*19*23 bits, a multiple of the four pre-sieved primes that fits
// SIEVE_SIZE_LIMIT KiB.
#define SIEVE_SIZE 193154
// Odd primes that divide CLASS_MODULUS (3, 5, 7, 11). The class filter has already removed
// every class in which they would divide f, so they are never sieved.
#define SIEVE_CLASS_PRIMES 4
// Self-test k windows: W1 for the start-up and -st runs, W2 for -st2.
#define SELFTEST_WINDOW_1 500000000ULL
#define SELFTEST_WINDOW_2 50000000000ULL
#elif KAVRIN_CLASSES == 420
#define MORE_CLASSES_ENABLED 0
// 420 = 2^2 * 3 * 5 * 7: 96 of the classes can hold factors.
#define CLASS_MODULUS 420
#define ACTIVE_CLASSES 96
// CPU sieve block: 5*11*13*17*19 bits.
#define SIEVE_SIZE 230945
// Odd primes that divide CLASS_MODULUS (3, 5, 7).
#define SIEVE_CLASS_PRIMES 3
#define SELFTEST_WINDOW_1 50000000ULL
#define SELFTEST_WINDOW_2 5000000000ULL
#else
#error "KAVRIN_CLASSES must be 4620 or 420"
#endif

// Largest k span the first stage of an assignment may cover before it is split.
#define STAGE_K_LIMIT (static_cast<unsigned long long>(CLASS_MODULUS) * 250000000ULL)
#endif // KAVRIN_CLASSES

#define SIEVE_SIZE_LIMIT 32
#define SIEVE_SPLIT 250

// Bounds of SievePrimes, the number of primes a class is sieved with (the configuration's
// limits and the CPU sieve's table sizes).
#define SIEVE_PRIMES_MIN 2000
#define SIEVE_PRIMES_MAX 200000

// Fixed slot counts of the run-state record; NumStreams and CPUStreams never exceed them.
#define NUM_STREAMS_MAX 10
#define CPU_STREAMS_MAX 5

// Result buffer: word 0 counts factors, then up to RESULT_MAX_FACTORS factors of three words.
#define RESULT_WORDS 32
#define RESULT_BYTES (RESULT_WORDS * 4)
#define RESULT_MAX_FACTORS 10

// Self-test runs shift their k window by a random offset below this value.
#define SELFTEST_OFFSET_MODULUS 25000000
