// The GPU sieve's launch steps: per exponent CalcModularInverses, per pass CalcBitToClear and
// SegSieve, each on stream 0 and followed by a wait for the device, so that each kernel sees
// the complete output of the one before. Each returns the first failure, of the launch or of
// the wait, for the class run to stop on.
#include "gpu/device.h"
#include "gpu/launch.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/layout.h"
#include "gpusieve/sieve_kernels.h"
#include "kernel_args/host_args.h"

// SegSieve's static shared memory is its segment.
KAVRIN_STATIC_SHARED(SegSieve, gpusieve::SEGMENT_WORDS * sizeof(unsigned int));

unsigned int gpu_sieve_rows = 0;
unsigned int last_inverse_exponent = 0;

namespace {

cudaError_t launched_and_done(cudaError_t launched) {
  const cudaError_t done = cudaDeviceSynchronize();
  return launched != cudaSuccess ? launched : done;
}

} // namespace

cudaError_t gpu_sieve_start_exponent(mystuff_t *mystuff) {
  if (mystuff->exponent == last_inverse_exponent) return cudaSuccess;
  last_inverse_exponent = mystuff->exponent;
  const cudaError_t e = launched_and_done(
      launch(CalcModularInverses, gpu_sieve_rows + 1, gpusieve::ROW_PRIMES, 0, nullptr,
             mystuff->exponent, reinterpret_cast<int *>(mystuff->d_rowinfo)));
  // Forgetting the exponent makes the next class compute the values again instead of sieving
  // with stale ones.
  if (e != cudaSuccess) last_inverse_exponent = 0;
  return e;
}

cudaError_t gpu_sieve_start_class(mystuff_t *mystuff, uint64_t k_min) {
  return launched_and_done(launch(CalcBitToClear, gpu_sieve_rows + 1, gpusieve::ROW_PRIMES, 0,
                                  nullptr, mystuff->exponent, pack_k_start_96(k_min),
                                  reinterpret_cast<int *>(mystuff->d_rowinfo),
                                  reinterpret_cast<unsigned char *>(mystuff->d_pinfo)));
}

cudaError_t gpu_sieve_run(mystuff_t *mystuff, uint64_t nbits) {
  const uint64_t size = static_cast<uint64_t>(mystuff->gpu_sieve_size);
  const uint64_t bits = nbits < size ? nbits : size;
  const unsigned int blocks =
      static_cast<unsigned int>((bits + gpusieve::SEGMENT_BITS - 1) / gpusieve::SEGMENT_BITS);
  if (blocks == 0) return cudaSuccess;
  return launched_and_done(launch(SegSieve, blocks, gpusieve::ROW_PRIMES, 0, nullptr,
                                  reinterpret_cast<unsigned char *>(mystuff->d_sieve_bits),
                                  reinterpret_cast<unsigned char *>(mystuff->d_pinfo),
                                  gpu_sieve_rows));
}
