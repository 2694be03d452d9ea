// CalcModularInverses: one thread per sieving prime, prime index FIRST_SIEVING_INDEX + thread.
// The table has 54 + 256 * rows entries and the grid rows + 1 blocks, so the table size
// follows from the grid; the threads past the end do nothing.
#include "gpusieve/layout.h"
#include "gpusieve/sieve_kernels.h"
#include "gpusieve/sieve_math.h"

__global__ void __launch_bounds__(256) CalcModularInverses(unsigned int exponent, int *rowinfo) {
  unsigned int *pairs = reinterpret_cast<unsigned int *>(rowinfo) + gpusieve::PAIRS;
  const unsigned int entries = GPU_SIEVE_SMALL_PRIMES + gpusieve::ROW_PRIMES * (gridDim.x - 1);
  const unsigned int i = gpusieve::FIRST_SIEVING_INDEX + blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= entries) return;
  const unsigned int q = pairs[2 * i];
  pairs[2 * i + 1] = gpusieve::exponent_value(exponent, q);
}
