// The run-state record: configuration, GPU resources, the assignment being worked on,
// the modes, and the statistics of the class that finished last. Exactly one exists; the
// entry point owns it and passes it by pointer to every host routine that needs run state.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/stream.h"
#include "params.h"

// cpu_wait_pct of a class without a measurement of the CPU sieve's wait (too few grids, or
// no class run yet), and of a class sieved on the device, where there is no CPU sieve.
inline constexpr float CPU_WAIT_NOT_MEASURED = -1.0f;
inline constexpr float CPU_WAIT_GPU_SIEVE = -2.0f;

// run_mode: what tf runs for. Ordinary work reports to the screen and the results file, the
// short self-test at start-up prints nothing of its own, the full self-test (-st, -st2)
// reports to the screen only.
inline constexpr int RUN_MODE_WORK = 0;
inline constexpr int RUN_MODE_SELFTEST_STARTUP = 1;
inline constexpr int RUN_MODE_SELFTEST_FULL = 2;

// selftest_kind: which option asked for the full self-test (-st2 searches wider windows).
inline constexpr int SELFTEST_KIND_NONE = 0;
inline constexpr int SELFTEST_KIND_ST = 1;
inline constexpr int SELFTEST_KIND_ST2 = 2;

// stop_after_factor, the values of StopAfterFactor: go on, stop after the bit level in
// which a factor was found, or after the class.
inline constexpr int STOP_AFTER_FACTOR_OFF = 0;
inline constexpr int STOP_AFTER_FACTOR_BIT_LEVEL = 1;
inline constexpr int STOP_AFTER_FACTOR_CLASS = 2;

// print_mode, the values of PrintMode: a progress line per class, or one line rewritten in
// place.
inline constexpr int PRINT_MODE_FULL = 0;
inline constexpr int PRINT_MODE_COMPACT = 1;

struct mystuff_t {
  gpu_stream_t streams[NUM_STREAMS_MAX];                   // the first num_streams exist
  unsigned int *h_ktab[NUM_STREAMS_MAX + CPU_STREAMS_MAX]; // pinned, threads_per_grid words
  unsigned int *d_ktab[NUM_STREAMS_MAX];                   // device, threads_per_grid words
  unsigned int *h_RES;                                     // pinned copy of the result buffer
  unsigned int *d_RES;                                     // device result buffer, 32 words
  // The CPU-sieve class run's second result buffer: the kernels of the next class, launched
  // while this class's last kernels finish, count their factors there.
  unsigned int *d_RES_next;
  // A stream with no kernels, for the result buffers' reads and clears: they must not wait
  // for kernels of the next class queued on the other streams.
  gpu_stream_t result_stream;

  unsigned int exponent;
  int bit_min;       // factors are searched from 2^bit_min ...
  int bit_max;       // ... of the whole assignment up to 2^bit_max
  int stage_bit_max; // ... and in the current stage below 2^stage_bit_max

  int sieve_primes;        // small primes the CPU sieve uses now
  int sieve_primes_adjust; // 0 or 1: tune sieve_primes at run time
  int sieve_primes_limit;  // ceiling of the run-time tuning
  int sieve_primes_min;
  int sieve_primes_max;
  int sieve_threads_setting; // SieveThreads: 0 = chosen from the device, else the count
  int sieve_threads;         // host threads that run the CPU sieve (at least 1)
  int device_shares_cores;   // 1: the device runs on the host's own cores (integrated)

  char work_file[51];
  char add_file[51];
  char results_file[51];

  int num_streams; // 1 ... NUM_STREAMS_MAX
  int cpu_streams; // 1 ... CPU_STREAMS_MAX

  int cc_major;
  int cc_minor;
  unsigned int shared_mem_per_mp;
  unsigned int shared_mem_per_block; // the most one block may have, by opting in

  int checkpoints;
  int checkpoint_delay;
  int run_mode; // RUN_MODE_
  int stages;
  int stop_after_factor; // STOP_AFTER_FACTOR_
  int threads_per_grid_limit;
  int threads_per_grid;
  int add_file_delay; // seconds; 0 switches work additions off
  int add_file_state; // -1 no run started yet, 0 nothing pending, 1 file seen, merge next time

  int sieve_on_gpu;
  int gpu_sieve_size; // bits
  int gpu_sieve_primes;
  int gpu_sieve_process_size; // bits
  unsigned int gpu_sieve_min_exponent;
  unsigned int *d_sieve_bits;
  unsigned int *d_pinfo;
  unsigned int *d_rowinfo;

  int print_mode; // PRINT_MODE_
  int allow_sleep;
  int timestamp_in_results;
  int json_results; // 1: every range result also as a JSON line in results.json.txt

  // Raised by the SIGINT/SIGTERM handler, read between classes and stages.
  volatile std::sig_atomic_t stop_requested;

  int verbosity;     // 0 ... 3
  int selftest_kind; // SELFTEST_KIND_
  unsigned int selftest_offset;

  char progress_header[256];
  char progress_format[256];

  int current_class;
  uint64_t next_class_k; // first k of the active class after the current one, 0: none
  int class_grids;
  unsigned long long class_time_ms;
  float cpu_wait_pct; // percent, or CPU_WAIT_NOT_MEASURED or CPU_WAIT_GPU_SIEVE
  int header_countdown;
  int classes_done;
  double range_ghz_days;
  char kernel_name[32];

  char v5_user_id[51];
  char computer_id[51];

  // The assignment being worked on, as its work line gave it (empty with -tf): the key, and
  // the factors the server already knows, which are not reported again as new.
  char assignment_key[101];
  std::vector<std::string> known_factors;
  // The factors found so far in the current range, in decimal, restored ones included.
  std::vector<std::string> range_factors;
};

// The defaults the entry point starts from, before options and configuration.
inline void mystuff_init(mystuff_t *mystuff) {
  *mystuff = mystuff_t{};
  mystuff->verbosity = 1;
  mystuff->run_mode = RUN_MODE_WORK;
  mystuff->stop_requested = 0;
  mystuff->bit_min = -1;
  mystuff->bit_max = -1;
  mystuff->stage_bit_max = -1;
  mystuff->add_file_state = -1;
  std::snprintf(mystuff->results_file, sizeof mystuff->results_file, "results.txt");
  std::snprintf(mystuff->work_file, sizeof mystuff->work_file, "worktodo.txt");
  std::snprintf(mystuff->add_file, sizeof mystuff->add_file, "worktodo.add");
  mystuff->sieve_on_gpu = 0;
  mystuff->gpu_sieve_size = 67108864;
  mystuff->gpu_sieve_primes = 82486;
  mystuff->gpu_sieve_process_size = 16384;
  mystuff->cpu_wait_pct = CPU_WAIT_NOT_MEASURED;
  mystuff->json_results = 1;
}
