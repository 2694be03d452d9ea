// Throughput of the CPU sieve on one core: candidates handed out per second by
// sieve_next_grid for the SievePrimes settings and grid sizes the class run uses, and the
// per-class cost of sieve_start_class. Prints figures; never fails on time.
#include <chrono>
#include <cstdio>
#include <vector>

#include "sieve/sieve.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// M66362159 from 2^69 to 2^70, class 1 of the range (a class that passes the class filter
// for this exponent in both builds is not needed: the sieve's work does not depend on it).
constexpr unsigned int exponent = 66362159;
constexpr uint64_t k_start = 8895510130000ull / CLASS_MODULUS * CLASS_MODULUS + 1;

struct figures {
  double start_ms;
  double candidates_per_s;
};

figures measure(int sieve_primes, int grid, std::vector<uint32_t> &table) {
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
  } while (elapsed < 0.25 || handed_out < 4LL * grid);
  f.candidates_per_s = handed_out / elapsed;
  return f;
}

} // namespace

int main() {
  sieve_setup();
  std::printf("CPU sieve, one core, %d classes, SIEVE_SIZE %d bits, exponent %u\n", CLASS_MODULUS,
              SIEVE_SIZE, exponent);
  std::printf("%12s %10s %22s %20s\n", "SievePrimes", "grid", "candidates/s (M)",
              "start_class (ms)");
  const int primes[] = {2000, 5000, 25000, 100000, 200000};
  const int grids[] = {131072, 262144, 524288, 1048576};
  std::vector<uint32_t> table(1048576);
  for (int sp : primes) {
    for (int grid : grids) {
      const figures f = measure(sp, grid, table);
      std::printf("%12d %10d %22.1f %20.2f\n", sp, grid, f.candidates_per_s / 1e6, f.start_ms);
    }
  }
  sieve_free();
  return 0;
}
