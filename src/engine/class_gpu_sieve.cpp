// The class run with the GPU sieve: sieving and testing both happen on the device, pass after
// pass of gpu_sieve_size multipliers. The host only sequences the passes on the default
// stream, checks that the kernels' shared memory fits the device, and collects the result
// buffer once at the end of the class.
#include <cstdio>
#include <cstdlib>

#include "diag/timer.h"
#include "engine/class_run.h"
#include "kernels/kernel_launch.h"
#include "kernels/sieve_bits.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/survivors.h"

namespace {

// The block's shared memory must fit what the device allows one block (opting in included):
// otherwise the run cannot go on with these settings, and says so before any launch.
void check_shared_memory(const mystuff_t *mystuff, unsigned long long required) {
  if (mystuff->verbosity >= 3) {
    std::printf("shared_mem_required = %d bytes\n", static_cast<int>(required));
  }
  if (required <= mystuff->shared_mem_per_block) return;
  std::printf("ERROR: Not enough shared memory available!\n");
  std::printf("       Need %d bytes\n", static_cast<int>(required));
  std::printf("       You can lower GPUSieveProcessSize or increase GPUSievePrimes to lower\n");
  std::printf("       the amount of shared memory needed\n");
  std::fflush(stdout);
  std::exit(1);
}

} // namespace

int run_class_gpu_sieve(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff, int kernel) {
  // A class whose first multiplier is already past k_max (very low bit levels) has nothing
  // to sieve or test; an empty grid would only be a launch error.
  const bool empty = k_start > k_max;
  const uint64_t size = static_cast<uint64_t>(mystuff->gpu_sieve_size);
  const uint64_t block_bits = static_cast<uint64_t>(mystuff->gpu_sieve_process_size);

  // A block has the kernel's static data (the survivor counts) and the dynamic survivor list;
  // the launch counts both against the device's per-block limit.
  const unsigned long long shared =
      gpu_sieve_dynamic_shared_bytes(mystuff->gpu_sieve_process_size, mystuff->gpu_sieve_primes);
  cudaFuncAttributes attributes;
  if (gpu_sieve_kernel_attributes(kernel, &attributes) != cudaSuccess) return CLASS_DEVICE_ERROR;
  check_shared_memory(mystuff, attributes.sharedSizeBytes + shared);
  if (allow_gpu_sieve_dynamic_shared(kernel, shared) != cudaSuccess) return CLASS_DEVICE_ERROR;

  if (!empty && gpu_sieve_start_exponent(mystuff) != cudaSuccess) return CLASS_DEVICE_ERROR;
  timeval32 class_timer;
  timer_start(&class_timer);
  const start_power_t power = make_start_power(mystuff->exponent, mystuff->bit_min);
  if (cudaMemset(mystuff->d_RES, 0, sizeof(unsigned int)) != cudaSuccess) {
    return CLASS_DEVICE_ERROR;
  }
  if (!empty && gpu_sieve_start_class(mystuff, k_start) != cudaSuccess) return CLASS_DEVICE_ERROR;

  // Every step waits for the device and returns the first failure; the error stays pending
  // for tf, which ends the range with it.
  unsigned long long blocks_total = 0;
  for (uint64_t k = k_start; !empty;) {
    const uint64_t rem = (k_max - k + CLASS_MODULUS) / CLASS_MODULUS;
    uint64_t blocks, bits;
    if (rem < size) {
      // The last pass is rounded up to whole blocks; the candidates past k_max in the last
      // block are tested too.
      blocks = (rem + block_bits - 1) / block_bits;
      bits = blocks * block_bits;
    } else {
      blocks = size / block_bits;
      bits = rem;
    }
    if (gpu_sieve_run(mystuff, bits) != cudaSuccess) return CLASS_DEVICE_ERROR;
    const cudaError_t launched = launch_gpu_sieve_kernel(
        kernel, static_cast<unsigned int>(blocks), shared, mystuff->exponent, k,
        mystuff->d_sieve_bits, static_cast<unsigned int>(block_bits), power, mystuff->d_RES,
        mystuff->bit_min);
    if (cudaDeviceSynchronize() != cudaSuccess || launched != cudaSuccess) {
      return CLASS_DEVICE_ERROR;
    }
    blocks_total += blocks;
    k += size * CLASS_MODULUS;
    if (k > k_max) break;
    if (gpu_sieve_start_class(mystuff, k) != cudaSuccess) return CLASS_DEVICE_ERROR;
  }

  return end_class(mystuff, kernel, &class_timer, static_cast<int>(blocks_total), std::nullopt);
}
