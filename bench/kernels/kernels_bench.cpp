// Candidates per second of every factoring kernel on the host backend, through real
// launches, at the representative bit levels: p = 1000003 at 2^58 (factors of one 64-bit
// limb), p = 66362159 at 2^64, 2^66, 2^72 and 2^76, and p = 3321928703 at 2^90. Prints the figure
// per launch and per core (worker threads of the host device; run with KAVRIN_HOST_THREADS=1 for
// one core). Each figure is the best of five launches, so that other work on the machine disturbs
// it less. An argument (a display name such as barrett76_mul32) times that kernel only. On the host
// backend every kernel runs the CPU form of the arithmetic; each variant this processor has
// (scalar, AVX2) gets its own rows. Never fails on time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/launch.h"
#include "kernel_args/host_args.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernel_launch.h"
#include "arith/cpu_form.h"
#include "kernels/kernels.h"
#include "params.h"

namespace {

struct level {
  unsigned int p;
  int bit_min;
};

bool usable(int id, int bit_min) {
  return kernel_fits_range(id, bit_min, bit_min + 1);
}

// k of the first candidate at 2^bit_min.
unsigned long long k_at(unsigned int p, int bits) {
  const unsigned __int128 f = static_cast<unsigned __int128>(1) << bits;
  return static_cast<unsigned long long>(f / (2ull * p)) + 1;
}

double run(int id, const level &lv, unsigned int *d_ktab, unsigned int *d_bits, unsigned int n,
           unsigned int *d_res) {
  const start_power_t sp = make_start_power(lv.p, lv.bit_min);
  const unsigned long long k = k_at(lv.p, lv.bit_min);
  const unsigned int grid = n / THREADS_PER_BLOCK;
  const unsigned int bb = 8192; // GPU-sieve slices of 8192 bits, all of them survivors
  const unsigned int gs_grid = n / bb;
  const size_t shared = bb * 4;
  double best = 0;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    if (kernel_is_gpu_sieve(id)) {
      launch_gpu_sieve_kernel(id, gs_grid, shared, lv.p, k, d_bits, bb, sp, d_res, lv.bit_min);
    } else {
      launch_cpu_sieve_kernel(id, grid, nullptr, lv.p, k, d_ktab, sp, d_res, lv.bit_min);
    }
    cudaDeviceSynchronize();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (n / s > best) best = n / s;
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  const char *only = argc > 1 ? argv[1] : nullptr; // a display name, to time one kernel
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  const int cores = prop.multiProcessorCount > 0 ? prop.multiProcessorCount : 1;
  const unsigned int n = 1u << 18; // candidates per launch
  std::vector<unsigned int> offs(n);
  for (unsigned int i = 0; i < n; ++i)
    offs[i] = i;
  unsigned int *d_ktab, *d_bits, *d_res;
  cudaMalloc(&d_ktab, n * 4);
  cudaMalloc(&d_bits, n / 8);
  cudaMalloc(&d_res, RESULT_BYTES);
  cudaMemcpy(d_ktab, offs.data(), n * 4, cudaMemcpyHostToDevice);
  cudaMemset(d_bits, 0xff, n / 8);
  cudaMemset(d_res, 0, RESULT_BYTES);
  std::printf("kernel candidates per second, host backend, %d worker thread(s) (%s)\n", cores,
              prop.name);
  std::printf("%-20s %-7s %-22s %14s %14s\n", "kernel", "form", "level", "cand/s", "cand/s/core");
  const level levels[] = {{1000003u, 58},  {66362159u, 64}, {66362159u, 66},
                          {66362159u, 72}, {66362159u, 76}, {3321928703u, 90}};
  // A device on the host's cores runs the CPU form, in each variant; a GPU runs its own.
  const cpu_form::variant start = cpu_form::active_variant();
  for (const cpu_form::variant v : {cpu_form::variant::scalar, cpu_form::variant::avx2}) {
    if (prop.integrated == 0 && v != start) continue;
    if (!cpu_form::use_variant(v)) continue;
    for (const level &lv : levels) {
      for (const kernel_row &row : kernel_rows) {
        const int id = row.id;
        if (!usable(id, lv.bit_min)) continue;
        if (only != nullptr && std::strcmp(only, kernel_display_name(id)) != 0) continue;
        const double rate = run(id, lv, d_ktab, d_bits, n, d_res);
        char lvl[40];
        std::snprintf(lvl, sizeof lvl, "M%u 2^%d-2^%d", lv.p, lv.bit_min, lv.bit_min + 1);
        std::printf("%-20s %-7s %-22s %14.0f %14.0f\n", kernel_display_name(id),
                    prop.integrated != 0 ? cpu_form::variant_name(v) : "gpu", lvl, rate,
                    rate / cores);
      }
    }
  }
  cpu_form::use_variant(start);
  cudaFree(d_ktab);
  cudaFree(d_bits);
  cudaFree(d_res);
  return 0;
}
