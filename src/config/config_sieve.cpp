// Configuration keys 1 to 11: the CPU sieve depth and its run-time tuning range, the GPU
// streams and host buffers, the grid size, and the GPU sieve with its three sizes.
#include <cstdio>

#include "config/config_keys.h"
#include "params.h"

// The floor of the run-time tuning may not exceed the depth itself and must leave room
// above it, hence 199999 rather than the depth's own maximum.
static int read_sieve_primes_min(int sieve_primes) {
  int value;
  if (!config_int("SievePrimesMin", &value)) {
    std::printf("WARNING: Cannot read SievePrimesMin from kavrin.ini, using min value (%d)\n",
                SIEVE_PRIMES_MIN);
    return SIEVE_PRIMES_MIN;
  }
  if (value < SIEVE_PRIMES_MIN || value > SIEVE_PRIMES_MAX - 1 || value > sieve_primes) {
    std::printf("WARNING: Read SievePrimesMin=%d from kavrin.ini, using min value (%d)\n", value,
                SIEVE_PRIMES_MIN);
    return SIEVE_PRIMES_MIN;
  }
  return value;
}

// The ceiling may not be below the depth and must lie above the smallest floor.
static int read_sieve_primes_max(int sieve_primes) {
  int value;
  if (!config_int("SievePrimesMax", &value)) {
    std::printf("WARNING: Cannot read SievePrimesMax from kavrin.ini, using max value (%d)\n",
                SIEVE_PRIMES_MAX);
    return SIEVE_PRIMES_MAX;
  }
  if (value < SIEVE_PRIMES_MIN + 1 || value > SIEVE_PRIMES_MAX || value < sieve_primes) {
    std::printf("WARNING: Read SievePrimesMax=%d from kavrin.ini, using max value (%d)\n", value,
                SIEVE_PRIMES_MAX);
    return SIEVE_PRIMES_MAX;
  }
  return value;
}

// GPUSieveProcessSize in Ki bits: a multiple of 8 from 8 to 32 that divides the sieve size.
static int read_gpu_sieve_process_size(int gpu_sieve_size_bits) {
  constexpr int DEFAULT = 16, MIN = 8, MAX = 32;
  int value;
  if (!config_int("GPUSieveProcessSize", &value)) {
    std::printf("WARNING: Cannot read GPUSieveProcessSize from kavrin.ini, using default value "
                "(%d)\n",
                DEFAULT);
    return DEFAULT;
  }
  if (value % 8 != 0) {
    std::printf("WARNING: GPUSieveProcessSize must be a multiple of 8\n");
    value &= ~15; // round down to a multiple of 16
    if (value == 0) value = 8;
    std::printf("         --> changed GPUSieveProcessSize to %d\n", value);
  }
  if (value > MAX) {
    std::printf("WARNING: Read GPUSieveProcessSize=%d from kavrin.ini, using max value (%d)\n",
                value, MAX);
    value = MAX;
  } else if (value < MIN) {
    std::printf("WARNING: Read GPUSieveProcessSize=%d from kavrin.ini, using min value (%d)\n",
                value, MIN);
    value = MIN;
  }
  if (gpu_sieve_size_bits % (value * 1024) != 0) {
    std::printf("WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default "
                "value (%d)!\n",
                DEFAULT);
    value = DEFAULT;
  }
  return value;
}

// SieveOnGPU and, only when it is on, the three GPU sieve keys; with it off their fields
// keep the start-up values.
static void load_gpu_sieve_settings(mystuff_t *mystuff) {
  const bool show = mystuff->verbosity >= 1;
  int value;
  if (!config_int("SieveOnGPU", &value)) {
    std::printf("WARNING: Cannot read SieveOnGPU from kavrin.ini, enabled by default\n");
    value = 1;
  } else if (value != 0 && value != 1) {
    std::printf("WARNING: Read SieveOnGPU=%d from kavrin.ini, enabled by default\n", value);
    value = 1;
  }
  mystuff->sieve_on_gpu = value;
  if (!mystuff->sieve_on_gpu) return;
  if (mystuff->verbosity == 1) std::printf("  GPU Sieving               enabled\n");

  mystuff->gpu_sieve_primes = config_bounded_int("GPUSievePrimes", 82486, 0, 1075000);
  if (show) std::printf("  GPUSievePrimes            %d\n", mystuff->gpu_sieve_primes);

  const int size_mi = config_bounded_int("GPUSieveSize", 64, 4, 2047);
  mystuff->gpu_sieve_size = size_mi << 20;
  if (show) std::printf("  GPUSieveSize              %dMi bits\n", size_mi);

  const int process_ki = read_gpu_sieve_process_size(mystuff->gpu_sieve_size);
  mystuff->gpu_sieve_process_size = process_ki * 1024;
  if (show) std::printf("  GPUSieveProcessSize       %dKi bits\n", process_ki);
}

void load_sieve_settings(mystuff_t *mystuff) {
  const bool show = mystuff->verbosity >= 1;

  mystuff->sieve_primes =
      config_bounded_int("SievePrimes", 25000, SIEVE_PRIMES_MIN, SIEVE_PRIMES_MAX);
  if (show) std::printf("  SievePrimes               %d\n", mystuff->sieve_primes);

  int adjust;
  if (!config_int("SievePrimesAdjust", &adjust)) {
    std::printf("WARNING: Cannot read SievePrimesAdjust from kavrin.ini, using default value "
                "(1)\n");
    adjust = 1;
  } else if (adjust != 0 && adjust != 1) {
    std::printf("WARNING: SievePrimesAdjust must be 0 or 1, using default value (1)\n");
    adjust = 1;
  }
  mystuff->sieve_primes_adjust = adjust;
  if (show) std::printf("  SievePrimesAdjust         %d\n", mystuff->sieve_primes_adjust);

  mystuff->sieve_primes_min = read_sieve_primes_min(mystuff->sieve_primes);
  if (show) std::printf("  SievePrimesMin            %d\n", mystuff->sieve_primes_min);

  mystuff->sieve_primes_max = read_sieve_primes_max(mystuff->sieve_primes);
  if (show) std::printf("  SievePrimesMax            %d\n", mystuff->sieve_primes_max);

  mystuff->num_streams = config_bounded_int("NumStreams", 3, 1, NUM_STREAMS_MAX);
  if (show) std::printf("  NumStreams                %d\n", mystuff->num_streams);

  mystuff->cpu_streams = config_bounded_int("CPUStreams", 3, 1, CPU_STREAMS_MAX);
  if (show) std::printf("  CPUStreams                %d\n", mystuff->cpu_streams);

  int grid_size;
  if (!config_int("GridSize", &grid_size)) {
    std::printf("WARNING: Cannot read GridSize from kavrin.ini, using default value (3)\n");
    grid_size = 3;
  } else if (grid_size > 3) {
    std::printf("WARNING: Read GridSize=%d from kavrin.ini, using max value (3)\n", grid_size);
    grid_size = 3;
  } else if (grid_size < 0) {
    std::printf("WARNING: Read GridSize=%d from kavrin.ini, using min value (0)\n", grid_size);
    grid_size = 0;
  }
  mystuff->threads_per_grid_limit = 131072 << grid_size;
  if (show) std::printf("  GridSize                  %d\n", grid_size);

  load_gpu_sieve_settings(mystuff);
}
