// GPU sieve benchmark on the host backend. Prints:
//  1. sieve throughput: bits per second of full passes (CalcBitToClear + SegSieve over
//     GPUSieveSize 64 Mi bits), in total and per core (the backend's worker threads), for
//     several GPUSievePrimes, with each form of SegSieve's large primes this processor runs
//     (scalar, and AVX2 where present), one after the other on the same tables;
//  2. end to end: GHz-days per day of the same classes of one assignment, once with the GPU
//     sieve ("_gs" kernel, SieveOnGPU=1) and once with the CPU sieve (SieveOnGPU=0), through
//     the program's own start-up of device, buffers and both sieves.
// Never fails on time. The argument "sieve" or "e2e" runs one part only. KAVRIN_HOST_THREADS sets
// the worker count, as for the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "diag/timer.h"
#include "driver/device.h"
#include "state/mystuff.h"
#include "engine/class_run.h"
#include "engine/tf.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/seg_sieve_avx2.h"
#include "gpusieve/sieve_kernels.h"
#include "kernels/kernel_ids.h"
#include "sieve/sieve.h"
#include "work/assignment.h"

namespace {

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int workers() {
  cudaDeviceProp prop{};
  cudaGetDeviceProperties(&prop, 0);
  return prop.multiProcessorCount;
}

// The forms of SegSieve's large primes on this build and processor, with their switch.
struct seg_sieve_form {
  const char *name;
  bool avx2;
};
std::vector<seg_sieve_form> seg_sieve_forms() {
#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return {{"scalar", false}, {"avx2", true}};
#endif
  return {{"scalar", false}};
}
void use_seg_sieve_form([[maybe_unused]] const seg_sieve_form &f) {
#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
  seg_sieve_use_avx2 = f.avx2;
#endif
}

void sieve_throughput() {
  std::printf("GPU sieve throughput, GPUSieveSize 64 Mi bits, %d worker threads\n", workers());
  std::printf("  GPUSievePrimes   form     passes   Mbit/s total   Mbit/s per core\n");
  const auto forms = seg_sieve_forms();
  for (int primes : {310, 6966, 82486, 1075766}) {
    mystuff_t m;
    mystuff_init(&m);
    m.verbosity = 0;
    m.sieve_on_gpu = 1;
    m.gpu_sieve_primes = primes;
    m.exponent = 66362159;
    gpu_sieve_setup(&m);
    gpu_sieve_start_exponent(&m);
    const uint64_t step = static_cast<uint64_t>(m.gpu_sieve_size) * CLASS_MODULUS;
    uint64_t k = 1234567ull * CLASS_MODULUS + 1;
    for (const seg_sieve_form &form : forms) {
      use_seg_sieve_form(form);
      gpu_sieve_start_class(&m, k);
      gpu_sieve_run(&m, m.gpu_sieve_size); // warm-up
      int passes = 0;
      const double t0 = now_s();
      double t = 0;
      while (passes < 3 || t < 2.0) {
        k += step;
        gpu_sieve_start_class(&m, k);
        gpu_sieve_run(&m, m.gpu_sieve_size);
        ++passes;
        t = now_s() - t0;
      }
      const double rate = passes * static_cast<double>(m.gpu_sieve_size) / t / 1e6;
      std::printf("  %14d   %-6s   %6d   %12.1f   %15.2f\n", m.gpu_sieve_primes, form.name, passes,
                  rate, rate / workers());
    }
    use_seg_sieve_form(forms.back());
    release_gpu_sieve_buffers(&m);
  }
}

// Active classes first ... first + count - 1 of the range with the sieve m->sieve_on_gpu
// selects; returns the seconds taken and adds the classes' share of the range credit.
double run_classes(mystuff_t *m, int first, int count, double *credit) {
  const uint64_t k_min = k_for_bit_level(m->exponent, m->bit_min) / CLASS_MODULUS * CLASS_MODULUS;
  const uint64_t k_max = k_for_bit_level(m->exponent, m->stage_bit_max);
  const int kernel = select_kernel(m);
  std::snprintf(m->kernel_name, sizeof m->kernel_name, "%s", kernel_display_name(kernel));
  const double t0 = now_s();
  int active = 0;
  for (int c = 0; c < CLASS_MODULUS && active < first + count; ++c) {
    if (!class_is_active(m->exponent, k_min, c)) continue;
    if (active++ < first) continue;
    if (kernel_is_gpu_sieve(kernel)) {
      run_class_gpu_sieve(k_min + c, k_max, m, kernel);
    } else {
      sieve_start_class_for(m, k_min + c);
      run_class_cpu_sieve(k_min + c, k_max, m, kernel);
    }
  }
  *credit += range_credit(m->exponent, m->bit_min, m->stage_bit_max) * count / ACTIVE_CLASSES;
  return now_s() - t0;
}

void end_to_end() {
  // Factor reports of the run go to results.txt: keep them out of the build folder.
  char dir[] = "/tmp/kavrin_gs_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return;

  static mystuff_t m;
  mystuff_init(&m);
  m.verbosity = 0;
  m.run_mode = 0;
  // The configuration defaults.
  m.sieve_primes = 25000;
  m.sieve_primes_adjust = 1;
  m.sieve_primes_min = 2000;
  m.sieve_primes_max = 200000;
  m.num_streams = 3;
  m.cpu_streams = 3;
  m.threads_per_grid_limit = 1048576;
  m.allow_sleep = 0;
  m.checkpoints = 0;
  if (setup_device(&m, 0) >= 0) return;
  sieve_setup();
  m.sieve_primes_limit = m.sieve_primes_max;
  m.sieve_on_gpu = 1;
  gpu_sieve_setup(&m);

  m.exponent = 66362159;
  m.bit_min = 66;
  m.bit_max = m.stage_bit_max = 67;
  // Rounds of one class each way, alternating, so that a change of the machine's load
  // between them affects both alike. The CPU sieve's SievePrimes tuning carries over.
  const int rounds = 4;
  std::printf("\nEnd to end, M%u from 2^%d to 2^%d, %d active classes with each sieve\n",
              m.exponent, m.bit_min, m.stage_bit_max, rounds);
  double s_gpu = 0, s_cpu = 0, c_gpu = 0, c_cpu = 0;
  std::string gpu_kernel, cpu_kernel;
  for (int r = 0; r < rounds; ++r) {
    m.sieve_on_gpu = 1;
    s_gpu += run_classes(&m, r, 1, &c_gpu);
    gpu_kernel = m.kernel_name;
    m.sieve_on_gpu = 0;
    s_cpu += run_classes(&m, r, 1, &c_cpu);
    cpu_kernel = m.kernel_name;
  }
  const double gpu = c_gpu / s_gpu * 86400.0, cpu = c_cpu / s_cpu * 86400.0;
  std::printf("  SieveOnGPU=1  %-20s %8.2f s  %8.3f GHz-days/day (GPUSievePrimes %d)\n",
              gpu_kernel.c_str(), s_gpu, gpu, m.gpu_sieve_primes);
  std::printf("  SieveOnGPU=0  %-20s %8.2f s  %8.3f GHz-days/day (SievePrimes at the end %d)\n",
              cpu_kernel.c_str(), s_cpu, cpu, m.sieve_primes);
  std::printf("  GPU sieve / CPU sieve: %.3f\n", gpu / cpu);
  std::remove("results.txt");
  if (chdir("/") == 0) rmdir(dir);
}

} // namespace

// Arguments "sieve" or "e2e" run one part only.
int main(int argc, char **argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only != "e2e") sieve_throughput();
  if (only != "sieve") end_to_end();
  return 0;
}
