// The survivor estimate behind the "_gs" kernels' dynamic shared memory.
#include "gpusieve/survivors.h"

// Picks the survivor percentage by the first ascending bound above the prime count (310 is 54 +
// 256, one row), then scales a block's bits by it into bytes.
int gpu_sieve_survivor_percent(int gpu_sieve_primes) {
  if (gpu_sieve_primes < 310) return 50;
  if (gpu_sieve_primes < 1846) return 38;
  if (gpu_sieve_primes < 21814) return 30;
  if (gpu_sieve_primes < 67894) return 24;
  return 22;
}

unsigned long long gpu_sieve_dynamic_shared_bytes(int gpu_sieve_process_size,
                                                  int gpu_sieve_primes) {
  // Widening first keeps the products in 64 bits; dividing last truncates only once: 16384 bits at
  // 30 percent give 1966080 / 100 = 19660 bytes.
  return static_cast<unsigned long long>(gpu_sieve_process_size) *
         static_cast<unsigned long long>(gpu_sieve_survivor_percent(gpu_sieve_primes)) * 4 / 100;
}
