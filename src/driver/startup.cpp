// The entry point's start-up and clean-up, in their fixed order: run-state defaults, options,
// banner and compile-time options, configuration, CUDA and device set-up, resources, the
// work itself, and the release of everything at a normal end. A failing step prints its
// message and ends the program at once; the operating system reclaims what was allocated.
// So does an allocation failure or a system error anywhere in the run (std::bad_alloc,
// std::system_error, e.g. a thread the host backend cannot create under a tight limit): its
// message and status 1, never an abort.
#include "driver/startup.h"

#include <cstdio>
#include <new>
#include <system_error>

#include "config/config.h"
#include "driver/device.h"
#include "state/mystuff.h"
#include "driver/assignment_loop.h"
#include "driver/options.h"
#include "gpusieve/gpusieve.h"
#include "report/signals.h"
#include "selftest/selftest.h"
#include "sieve/sieve.h"
#include "engine/add_file_schedule.h"
#include "report/checkpoint.h"
#include "store/file_lock.h"
#include "work/work_rewrite.h"

static void print_banner(const mystuff_t *mystuff) {
  std::printf("kavrin v%s (%dbit built)\n\n", PROGRAM_VERSION,
              static_cast<int>(sizeof(void *) * 8));
  if (mystuff->verbosity >= 1) {
    std::printf("Compiletime options\n");
    std::printf("  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
    std::printf("  SIEVE_SIZE_LIMIT          %dkiB\n", SIEVE_SIZE_LIMIT);
    std::printf("  SIEVE_SIZE                %dbits\n", SIEVE_SIZE);
    std::printf("  SIEVE_SPLIT               %d\n", SIEVE_SPLIT);
    std::printf("  MORE_CLASSES              %s\n", MORE_CLASSES_ENABLED ? "enabled" : "disabled");
  }
}

static int run(int argc, char **argv) {
  static mystuff_t mystuff; // lives for the whole run; the signal handler reaches it later
  // Line by line even into a pipe or file, so that a log shows the lines in the order they
  // were printed, also around the signal handler's unbuffered messages.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  mystuff_init(&mystuff);
  options_t options;

  // From the first line on: a reader of our output that quits must not end the run unannounced.
  ignore_broken_pipes();
  int status = parse_options(argc, argv, &mystuff, &options);
  if (status != STARTUP_GO_ON) return status;

  print_banner(&mystuff);
  load_configuration(&mystuff);

  status = setup_device(&mystuff, options.device);
  if (status != STARTUP_GO_ON) return status;

  sieve_setup();
  sieve_set_threads(mystuff.sieve_threads);
  if (mystuff.sieve_on_gpu) gpu_sieve_setup(&mystuff);
  if (mystuff.verbosity >= 1) std::printf("\n");
  mystuff.sieve_primes_limit = mystuff.sieve_primes_max;

  int end_status = 0;
  if (mystuff.run_mode == RUN_MODE_SELFTEST_FULL) {
    run_selftest(&mystuff, 0);
  } else {
    mystuff.run_mode = RUN_MODE_SELFTEST_STARTUP;
    std::printf("running a simple selftest...\n");
    if (run_selftest(&mystuff, 1) != 0) return 1;
    mystuff.run_mode = RUN_MODE_WORK;
    install_signal_handlers(&mystuff);
    // A stop request also ends a wait for a client's lock.
    set_lock_stop_flag(&mystuff.stop_requested);
    // Checkpoint writes that a crash or power cut cut short.
    remove_stale_checkpoint_temps();

    if (!options.work_from_file) {
      mystuff.add_file_delay = 0;
    } else {
      // Locks that a killed run of ours left behind would keep clients waiting.
      release_stale_lock(mystuff.work_file);
      release_stale_lock(mystuff.add_file);
      // A copy of the work file that a crash or power cut left half written.
      remove_stale_work_temp(mystuff.work_file);
      add_file_at_startup(&mystuff);
    }
    end_status = run_assignment_loop(&mystuff, &options);
  }

  release_device_resources(&mystuff);
  sieve_free();
  release_gpu_sieve_buffers(&mystuff);
  return end_status;
}

int kavrin_main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    std::printf("ERROR: out of memory\n");
  } catch (const std::system_error &e) {
    std::printf("ERROR: system error: %s\n", e.what());
  }
  std::fflush(stdout);
  return 1;
}
