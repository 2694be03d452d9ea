// Candidates per second of every factoring kernel on the host backend, through real
// launches, at the representative bit levels: p = 66362159 at 2^66, 2^72 and 2^76, and
// p = 3321928703 at 2^90. Prints the figure per launch and per core (worker threads of the
// host device; run with KAVRIN_HOST_THREADS=1 for one core). Each figure is the best of five
// launches, so that other work on the machine disturbs it less. An argument (a display
// name such as barrett76_mul32) times that kernel only. Never fails on time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/launch.h"
#include "kernels/host_args.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernels.h"
#include "params.h"

namespace {

struct level {
  unsigned int p;
  int bit_min;
};

bool usable(int id, int bit_min) { return kernel_fits_range(id, bit_min, bit_min + 1); }

// k of the first candidate at 2^bit_min.
unsigned long long k_at(unsigned int p, int bits) {
  const unsigned __int128 f = static_cast<unsigned __int128>(1) << bits;
  return static_cast<unsigned long long>(f / (2ull * p)) + 1;
}

double run(int id, const level &lv, unsigned int *d_ktab, unsigned int *d_bits, unsigned int n,
           unsigned int *d_res) {
  const start_power_t sp = make_start_power(lv.p, lv.bit_min);
  const int192 pw = pack_start_power_192(sp.e0);
  const unsigned long long k = k_at(lv.p, lv.bit_min);
  const int96 k96 = pack_k_start_96(k);
  const unsigned int grid = n / THREADS_PER_BLOCK;
  const int ebl = sp.exp_bits_left, bm = lv.bit_min - 63;
  const unsigned int *kt = d_ktab, *sb = d_bits;
  const unsigned int bb = 8192; // GPU-sieve slices of 8192 bits, all of them survivors
  const unsigned int gs_grid = n / bb;
  const size_t shared = bb * 4;
  double best = 0;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    switch (id) {
    case 1:
      launch(kavrin_71, grid, 256, 0, 0, lv.p, pack_k_start_72(k), kt, ebl,
             pack_start_power_144(sp.e0), d_res);
      break;
    case 2:
      launch(kavrin_75, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res);
      break;
    case 3:
      launch(kavrin_95, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res);
      break;
    case 4:
      launch(kavrin_barrett76, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res);
      break;
    case 5:
      launch(kavrin_barrett77, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res);
      break;
    case 6:
      launch(kavrin_barrett79, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res);
      break;
    case 7:
      launch(kavrin_barrett87, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res, bm);
      break;
    case 8:
      launch(kavrin_barrett88, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res, bm);
      break;
    case 9:
      launch(kavrin_barrett92, grid, 256, 0, 0, lv.p, k96, kt, ebl, pw, d_res, bm);
      break;
    case 10:
      launch(kavrin_75_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res);
      break;
    case 11:
      launch(kavrin_95_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res);
      break;
    case 12:
      launch(kavrin_barrett76_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res);
      break;
    case 13:
      launch(kavrin_barrett77_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res);
      break;
    case 14:
      launch(kavrin_barrett79_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res);
      break;
    case 15:
      launch(kavrin_barrett87_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res, bm);
      break;
    case 16:
      launch(kavrin_barrett88_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res, bm);
      break;
    case 17:
      launch(kavrin_barrett92_gs, gs_grid, 256, shared, 0, lv.p, k96, sb, bb, ebl, pw, d_res, bm);
      break;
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
  std::printf("%-20s %-22s %14s %14s\n", "kernel", "level", "cand/s", "cand/s/core");
  const level levels[] = {{66362159u, 66}, {66362159u, 72}, {66362159u, 76}, {3321928703u, 90}};
  for (const level &lv : levels) {
    for (int id = 1; id <= KERNEL_ID_MAX; ++id) {
      if (!usable(id, lv.bit_min)) continue;
      if (only != nullptr && std::strcmp(only, kernel_display_name(id)) != 0) continue;
      const double rate = run(id, lv, d_ktab, d_bits, n, d_res);
      char lvl[40];
      std::snprintf(lvl, sizeof lvl, "M%u 2^%d-2^%d", lv.p, lv.bit_min, lv.bit_min + 1);
      std::printf("%-20s %-22s %14.0f %14.0f\n", kernel_display_name(id), lvl, rate, rate / cores);
    }
  }
  cudaFree(d_ktab);
  cudaFree(d_bits);
  cudaFree(d_res);
  return 0;
}
