// The per-class runs of the factoring driver: with the CPU sieve feeding a pipeline of
// streams, or with the GPU sieve on the device. Both return the class's factor count (word 0
// of the result buffer, which may exceed the ten factors stored, less the known ones) after
// reporting them, or a CLASS_REPORT_* code when a report was not recorded, or one of the two
// failures below.
#pragma once

#include <cstdint>
#include <optional>

#include "diag/timer.h"

#include "state/mystuff.h"

// The device failed (a launch, copy, query or wait returned an error other than "not
// ready"); the error is left pending for cudaGetLastError. Nothing of the class is reported.
inline constexpr int CLASS_DEVICE_ERROR = -3;
// A reported value is no factor (message printed); nothing of the class is reported.
inline constexpr int CLASS_FALSE_FACTOR = -4;

// Tests every candidate of the class starting at k_start (first k of the class, up to
// k_max) with the CPU-sieve kernel `kernel` (ids 1..9). The class must have been started with
// sieve_start_class_for. Tunes SievePrimes from the measured CPU wait. Both calls go to the
// process's one cpu_sieve_pipeline (engine/cpu_sieve_pipeline.h), which keeps the grids it
// sieves ahead for the class after this one (mystuff->next_class_k) until that class's run.
int run_class_cpu_sieve(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff, int kernel);

// Tests every candidate of the class starting at k_start (up to k_max) with the GPU-sieve
// kernel `kernel` (ids 10..17), sieving each pass of gpu_sieve_size multipliers on the device.
// Needs gpu_sieve_setup. Ends the program (status 1) when a block's shared memory, static and
// dynamic, exceeds what the device allows one block; opts the kernel in to more than 48 KiB
// where it needs that.
int run_class_gpu_sieve(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff, int kernel);

// The end of either class run, after its last kernel finished: reads the result buffer back
// (through class_result_hook), stores the class's figures (class_grids = grids, class_time_ms
// since class_timer, at least 1; cpu_wait_pct as the percent of the class time that the CPU
// sieve waited, sieve_wait_us, or a CPU_WAIT_ sentinel: GPU sieve kernels, or no measurement),
// prints the progress line, tunes SievePrimes from a measured wait, and reports the factors.
// Returns CLASS_DEVICE_ERROR when the result cannot be read, CLASS_FALSE_FACTOR (before
// anything is printed or stored) when a reported value does not divide the Mersenne number,
// else what report_class_factors returns.
int end_class(mystuff_t *mystuff, int kernel, const timeval32 *class_timer, int grids,
              std::optional<uint64_t> sieve_wait_us);

// Starts the class at k_start in the CPU sieve with the current SievePrimes, unless the class
// run before sieved grids of it ahead with the same settings: the sieve goes on after them.
void sieve_start_class_for(const mystuff_t *mystuff, uint64_t k_start);

// What report_class_factors returns when a factor line was not recorded: a results file could
// not be written, or a stop request ended the wait for a client's lock.
inline constexpr int CLASS_REPORT_FAILED = -1;
inline constexpr int CLASS_REPORT_STOPPED = -2;

// Converts the factors stored in the result buffer to decimal, adds them to the range's list
// and reports them, and the count of those not stored. A factor the assignment names as known
// is shown as such and neither reported nor counted. `limb_bits`: the limb width of the
// kernel's row (kernel_result_limb_bits). Returns the class's count of new factors, or one of
// the two codes above.
int report_class_factors(mystuff_t *mystuff, int limb_bits);

// Checks on the host that every stored factor divides M(exponent); prints one error line
// (exponent, class, value) for each that does not. True when all do.
bool check_class_factors(const mystuff_t *mystuff, int limb_bits);

// Alters the stored factors that a test's KAVRIN_HOST_FAULT=bad-factor:<n> picks (host
// builds only; nothing elsewhere).
void inject_false_factors(unsigned int *res, int limb_bits);

// New SievePrimes after a class that waited cpu_wait_pct percent (>= 0) for the device.
int tuned_sieve_primes(int sieve_primes, float cpu_wait_pct, int limit, int minimum);
