// The class run with the CPU sieve as tf calls it: one pipeline object (cpu_sieve_pipeline.h)
// for the whole process, since the grids it sieves ahead of a class are carried from one class
// run to the next; and the tuning of SievePrimes from the measured CPU wait.
#include <algorithm>

#include "engine/class_run.h"
#include "engine/cpu_sieve_pipeline.h"

namespace {

// The CPU waits for the device more than this: the sieve is too fast, sieve deeper.
constexpr float WAIT_RAISE_PCT = 6.0f;
// Less than this: the device waits for the sieve, sieve less deeply.
constexpr float WAIT_LOWER_PCT = 2.0f;

// The pipeline of the process's class runs: it is made at the first class and lives, with
// the grids it carries, until the process ends (the buffers they are in live as long).
cpu_sieve_pipeline &the_pipeline() {
  static cpu_sieve_pipeline pipeline;
  return pipeline;
}

} // namespace

void sieve_start_class_for(const mystuff_t *mystuff, uint64_t k_start) {
  the_pipeline().start_class(mystuff, k_start);
}

int run_class_cpu_sieve(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff, int kernel) {
  return the_pipeline().run_class(k_start, k_max, mystuff, kernel);
}

int tuned_sieve_primes(int sieve_primes, float cpu_wait_pct, int limit, int minimum) {
  if (cpu_wait_pct > WAIT_RAISE_PCT && sieve_primes < limit) {
    sieve_primes = std::min(sieve_primes * 9 / 8, limit);
  }
  if (cpu_wait_pct < WAIT_LOWER_PCT && sieve_primes > minimum) {
    sieve_primes = std::max(sieve_primes * 7 / 8, minimum);
  }
  return sieve_primes;
}
