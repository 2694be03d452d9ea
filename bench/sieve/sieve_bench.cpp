// Throughput of the CPU sieve: candidates handed out per second by sieve_next_grid for the
// SievePrimes settings and grid sizes the class run uses, and the per-class cost of
// sieve_start_class; then two assignments the CPU backend runs (a small factor size, where a
// candidate's test is cheapest and the sieve's share largest, and M66362159 at 2^64), on one
// thread and on sieve threads. Prints figures; never fails on time.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "sieve/sieve.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct figures {
  double start_ms;
  double candidates_per_s;
};

figures measure(unsigned int exponent, uint64_t k_start, int sieve_primes, int grid,
                std::vector<uint32_t> &table, double min_seconds = 0.25) {
  figures f{};
  constexpr int classes = 5;
  auto t0 = clock_type::now();
  for (int c = 0; c < classes; ++c)
    sieve_start_class(exponent, k_start + 4 * c, sieve_primes);
  f.start_ms = seconds_since(t0) * 1000.0 / classes;

  sieve_next_grid(grid, table.data(), sieve_primes); // warm caches and tables
  long long handed_out = 0;
  t0 = clock_type::now();
  double elapsed = 0.0;
  do {
    sieve_next_grid(grid, table.data(), sieve_primes);
    handed_out += grid;
    elapsed = seconds_since(t0);
  } while (elapsed < min_seconds || handed_out < 4LL * grid);
  f.candidates_per_s = handed_out / elapsed;
  return f;
}

// The first k of a class above 2^bits for the exponent: class 1 of the region (the sieve's
// work does not depend on whether the class passes the class filter).
uint64_t k_at_bits(unsigned int exponent, int bits) {
  const uint64_t k = (uint64_t{1} << (bits - 1)) / exponent;
  return k / CLASS_MODULUS * CLASS_MODULUS + 1;
}

void sweep() {
  // M66362159 from 2^69 to 2^70.
  constexpr unsigned int exponent = 66362159;
  constexpr uint64_t k_start = 8895510130000ull / CLASS_MODULUS * CLASS_MODULUS + 1;
  std::printf("sweep, one thread, exponent %u at 2^69\n", exponent);
  std::printf("%12s %10s %22s %20s\n", "SievePrimes", "grid", "candidates/s (M)",
              "start_class (ms)");
  const int primes[] = {2000, 5000, 25000, 100000, 200000};
  const int grids[] = {131072, 262144, 524288, 1048576};
  std::vector<uint32_t> table(1048576);
  for (int sp : primes) {
    for (int grid : grids) {
      const figures f = measure(exponent, k_start, sp, grid, table);
      std::printf("%12d %10d %22.1f %20.2f\n", sp, grid, f.candidates_per_s / 1e6, f.start_ms);
    }
  }
}

// The assignments, with the host backend's grid, on 1 thread and on the sieve threads: the
// threads' figure is per thread, so that a figure below the one-thread one is the pool's cost.
void assignments() {
  struct work {
    const char *name;
    unsigned int exponent;
    int bits;
  };
  const work works[] = {{"M1000003 2^58", 1000003, 58}, {"M66362159 2^64", 66362159, 64}};
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int pool = cores >= 3 ? 3 : 2;
  std::printf("\nassignments, grid 1048576 (candidates per second per sieve thread, and the "
              "time per candidate)\n");
  std::printf("%-16s %12s %8s %18s %14s\n", "work", "SievePrimes", "threads", "M candidates/s",
              "ns/candidate");
  std::vector<uint32_t> table(1048576);
  for (const work &w : works) {
    for (int sp : {25000, 50000, 200000}) {
      for (int threads : {1, pool}) {
        sieve_set_threads(threads);
        const figures f =
            measure(w.exponent, k_at_bits(w.exponent, w.bits), sp, 1048576, table, 1.0);
        const double per_thread = f.candidates_per_s / threads;
        std::printf("%-16s %12d %8d %18.1f %14.2f\n", w.name, sp, threads, per_thread / 1e6,
                    1e9 / per_thread);
      }
    }
  }
  sieve_set_threads(1);
}

} // namespace

int main(int argc, char **argv) {
  sieve_setup();
  std::printf("CPU sieve, %d classes, SIEVE_SIZE %d bits\n", CLASS_MODULUS, SIEVE_SIZE);
  // "work": the assignments alone (the figures to compare between builds).
  const bool work_only = argc > 1 && std::string_view(argv[1]) == "work";
  if (!work_only) sweep();
  assignments();
  sieve_free();
  return 0;
}
