// The end of a class, the same for both class runs: the result buffer comes back from the
// device, the class's figures go into the run-state record, the progress line is printed,
// SievePrimes follows the measured CPU wait, and the class's factors are reported, each one
// checked by the host first.
#include <cstdio>

#include "engine/class_run.h"
#include "engine/result_hook.h"
#include "gpu/runtime.h"
#include "kernels/kernel_ids.h"
#include "report/progress.h"

int end_class(mystuff_t *mystuff, int kernel, const timeval32 *class_timer, int grids,
              std::optional<uint64_t> sieve_wait_us) {
  // On the result stream: the kernels of the next class may already run on the others.
  if (cudaMemcpyAsync(mystuff->h_RES, mystuff->d_RES, RESULT_BYTES, cudaMemcpyDeviceToHost,
                      mystuff->result_stream) != cudaSuccess ||
      cudaStreamSynchronize(mystuff->result_stream) != cudaSuccess) {
    return CLASS_DEVICE_ERROR;
  }
  class_result_hook(kernel, mystuff->h_RES);
  const int limb_bits = kernel_result_limb_bits(kernel);
  inject_false_factors(mystuff->h_RES, limb_bits);
  // A value that is no factor means the device computed wrongly: nothing of the class is
  // trusted, nothing is reported, and the caller decides whether the class runs again.
  if (!check_class_factors(mystuff, limb_bits)) return CLASS_FALSE_FACTOR;

  mystuff->class_grids = grids;
  // At least 1 ms, so that the rates of the progress line stay finite.
  mystuff->class_time_ms = timer_elapsed_us(class_timer) / 1000;
  if (mystuff->class_time_ms == 0) mystuff->class_time_ms = 1;
  if (kernel_is_gpu_sieve(kernel)) {
    mystuff->cpu_wait_pct = CPU_WAIT_GPU_SIEVE;
  } else if (sieve_wait_us) {
    // Percent of the class time: us / (ms * 1000) * 100.
    mystuff->cpu_wait_pct =
        static_cast<float>(*sieve_wait_us) / (static_cast<float>(mystuff->class_time_ms) * 10.0f);
  } else {
    mystuff->cpu_wait_pct = CPU_WAIT_NOT_MEASURED;
  }

  print_progress_line(mystuff);

  // The wait tells whether the sieve keeps the device busy. On a device that runs on the
  // host's own cores the sieve and the kernels share those cores, so a deeper sieve is never
  // free there and the wait says nothing about the balance: SievePrimes stays as set.
  if (mystuff->cpu_wait_pct >= 0.0f && mystuff->sieve_primes_adjust == 1 &&
      mystuff->device_shares_cores == 0 && mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP) {
    mystuff->sieve_primes =
        tuned_sieve_primes(mystuff->sieve_primes, mystuff->cpu_wait_pct,
                           mystuff->sieve_primes_limit, mystuff->sieve_primes_min);
  }

  return report_class_factors(mystuff, limb_bits);
}
