// gpu_sieve_setup: chooses the final prime count, builds pinfo and rowinfo on the host,
// allocates the three device buffers and copies the tables over. The host tables live only
// for the duration of the call.
#include <cstdio>
#include <cstdlib>

#include "gpusieve/gpusieve.h"
#include "gpusieve/tables.h"

// A failing runtime call names this source and its line, on standard error, and ends the
// process: nothing can run without the tables.
#define GPU_SIEVE_CUDA_CHECK(call)                                                                 \
  do {                                                                                             \
    const cudaError_t e_ = (call);                                                                 \
    if (e_ != cudaSuccess) {                                                                       \
      std::fprintf(stderr, "%s(%i) : CUDA Runtime API error %d: %s.\n", "gpusieve", __LINE__,      \
                   static_cast<int>(e_), cudaGetErrorString(e_));                                  \
      std::exit(-1);                                                                               \
    }                                                                                              \
  } while (0)

namespace {

unsigned int *host_alloc(size_t words, const char *message) {
  // Zeroed, so that the words no record covers go to the device in a defined state.
  unsigned int *p = static_cast<unsigned int *>(std::calloc(words, sizeof(unsigned int)));
  if (p == nullptr) {
    std::printf("%s", message);
    std::exit(1);
  }
  return p;
}

} // namespace

void gpu_sieve_setup(mystuff_t *mystuff) {
  cudaDeviceSetCacheConfig(cudaFuncCachePreferShared);

  GPU_SIEVE_CUDA_CHECK(
      cudaMalloc(&mystuff->d_sieve_bits, static_cast<size_t>(mystuff->gpu_sieve_size) / 8));

  unsigned int rows = 0;
  const int primes_count = gpu_sieve_adjust_primes(mystuff->gpu_sieve_primes, &rows);
  mystuff->gpu_sieve_primes = primes_count;
  gpu_sieve_rows = rows;

  unsigned int *primes = host_alloc(static_cast<size_t>(primes_count), "error in malloc primes\n");
  tiny_soe(static_cast<unsigned int>(primes_count), primes);
  mystuff->gpu_sieve_min_exponent = primes[primes_count - 1] + 1;
  if (mystuff->verbosity >= 1) {
    std::printf("  GPUSievePrimes (adjusted) %d\n", primes_count);
    std::printf("  GPUsieve minimum exponent %u\n", mystuff->gpu_sieve_min_exponent);
  }

  unsigned int *pinfo = host_alloc(gpu_sieve_pinfo_words(primes_count), "error in malloc pinfo\n");
  const size_t rowinfo_words = gpu_sieve_rowinfo_words(primes_count);
  unsigned int *rowinfo = host_alloc(rowinfo_words, "error in malloc rowinfo\n");
  const size_t pinfo_words = gpu_sieve_build_tables(primes, rows, pinfo, rowinfo);

  GPU_SIEVE_CUDA_CHECK(cudaMalloc(&mystuff->d_pinfo, pinfo_words * sizeof(unsigned int)));
  GPU_SIEVE_CUDA_CHECK(cudaMemcpy(mystuff->d_pinfo, pinfo, pinfo_words * sizeof(unsigned int),
                                  cudaMemcpyHostToDevice));
  GPU_SIEVE_CUDA_CHECK(cudaMalloc(&mystuff->d_rowinfo, rowinfo_words * sizeof(unsigned int)));
  GPU_SIEVE_CUDA_CHECK(cudaMemcpy(mystuff->d_rowinfo, rowinfo, rowinfo_words * sizeof(unsigned int),
                                  cudaMemcpyHostToDevice));
  std::free(primes);
  std::free(pinfo);
  std::free(rowinfo);

  // The new rowinfo holds no per-exponent values yet.
  last_inverse_exponent = 0;
}
