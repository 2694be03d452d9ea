// CalcBitToClear: block r < rows handles row r, one prime per thread (column); the last block
// handles the primes below 256. Each thread replaces the low bits of its own pinfo word, under
// the row's mask, by its prime's first bit of the pass, so no two threads write one word.
#include "gpusieve/layout.h"
#include "gpusieve/sieve_kernels.h"
#include "gpusieve/sieve_math.h"

__global__ void __launch_bounds__(256)
    CalcBitToClear(unsigned int exponent, int96 k_min, int *rowinfo, unsigned char *pinfo) {
  const unsigned int *info = reinterpret_cast<const unsigned int *>(rowinfo);
  const unsigned int *pairs = info + gpusieve::PAIRS;
  unsigned int *words = reinterpret_cast<unsigned int *>(pinfo);
  const unsigned long long k = (static_cast<unsigned long long>(k_min.w1) << 32) | k_min.w0;
  const unsigned int rows = gridDim.x - 1;
  const unsigned int r = blockIdx.x;
  const unsigned int col = threadIdx.x;

  if (r < rows) {
    const unsigned int word = info[gpusieve::ROW_OFFSET + r] / 4 + col;
    const unsigned int i = info[gpusieve::ROW_FIRST + r] + col * info[gpusieve::ROW_COUNT + r];
    const unsigned int t = gpusieve::bit_to_clear(exponent, k, pairs[2 * i], pairs[2 * i + 1]);
    words[word] = (words[word] & info[gpusieve::ROW_MASK + r]) | t;
  } else {
    const unsigned int i = gpusieve::FIRST_SIEVING_INDEX + col;
    if (i < GPU_SIEVE_SMALL_PRIMES) {
      words[i - gpusieve::SMALL_WORD_BASE] =
          gpusieve::bit_to_clear(exponent, k, pairs[2 * i], pairs[2 * i + 1]);
    }
  }
}
