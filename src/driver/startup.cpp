// The entry point's start-up and clean-up, in their fixed order: run-state defaults, options,
// banner and compile-time options, configuration, CUDA and device set-up, resources, the
// work itself, and the release of everything at a normal end. A failing step prints its
// message and ends the program at once; the operating system reclaims what was allocated.
#include "driver/startup.h"

#include <cstdio>

#include "config/config.h"
#include "driver/device.h"
#include "driver/mystuff.h"
#include "driver/options.h"

static void print_banner(const mystuff_t *mystuff) {
  std::printf("kavrin v%s (%dbit built)\n\n", PROGRAM_VERSION, static_cast<int>(sizeof(void *) * 8));
  if (mystuff->verbosity >= 1) {
    std::printf("Compiletime options\n");
    std::printf("  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
    std::printf("  SIEVE_SIZE_LIMIT          %dkiB\n", SIEVE_SIZE_LIMIT);
    std::printf("  SIEVE_SIZE                %dbits\n", SIEVE_SIZE);
    std::printf("  SIEVE_SPLIT               %d\n", SIEVE_SPLIT);
#ifdef MORE_CLASSES
    std::printf("  MORE_CLASSES              enabled\n");
#else
    std::printf("  MORE_CLASSES              disabled\n");
#endif
  }
}

int kavrin_main(int argc, char **argv) {
  static mystuff_t mystuff; // lives for the whole run; the signal handler reaches it later
  mystuff_init(&mystuff);
  options_t options;

  int status = parse_options(argc, argv, &mystuff, &options);
  if (status >= 0) return status;

  print_banner(&mystuff);
  load_configuration(&mystuff);

  status = setup_device(&mystuff, options.device);
  if (status >= 0) return status;

  release_device_resources(&mystuff);
  release_gpu_sieve_buffers(&mystuff);
  return 0;
}
