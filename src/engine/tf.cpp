// tf: one range of one exponent. Computes the k range, narrows it to a window in self-test
// runs, picks the kernel, resumes from a checkpoint, walks the classes with the class filter,
// and between classes writes checkpoints, checks for added work and honours StopAfterFactor
// and stop requests. At the end: the range result, the self-test check, the time spent.
#include "engine/tf.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "diag/timer.h"
#include "engine/add_file_schedule.h"
#include "engine/class_run.h"
#include "gpu/runtime.h"
#include "kernels/kernel_ids.h"
#include "kernels/result_buffer.h"
#include "report/checkpoint.h"
#include "report/results.h"
#include "report/signals.h"
#include "report/time_report.h"
#include "work/assignment.h"

namespace {

// The class walk's result in a self-test when the device reported a value that is no factor.
constexpr int RET_FALSE_FACTOR = 1000000003;

// Self-test outcome from the result buffer, one of the SELFTEST_ results. Prints the failure
// reports.
int check_selftest_result(const mystuff_t *mystuff, uint64_t k_hint, int kernel) {
  // f = 2*k*p + 1 modulo 2^96, as the kernel stores it.
  const unsigned __int128 f = static_cast<unsigned __int128>(k_hint) * mystuff->exponent * 2 + 1;
  const result_buffer res(mystuff->h_RES, kernel_result_limb_bits(kernel));
  const result_limbs want =
      res.limbs_of(int96{static_cast<unsigned int>(f), static_cast<unsigned int>(f >> 32),
                         static_cast<unsigned int>(f >> 64)});
  if (res.count() == 0) {
    std::printf("ERROR: selftest failed for %s%u\n", "M", mystuff->exponent);
    std::printf("  no factor found\n");
    return SELFTEST_NOTHING_FOUND;
  }
  int matches = 0;
  for (unsigned int n = 0; n < res.stored(); ++n) {
    const result_limbs got = res.limbs(n);
    if (got.hi == want.hi && got.mid == want.mid && got.lo == want.lo) ++matches;
  }
  if (matches == 1) {
    if (mystuff->run_mode == RUN_MODE_SELFTEST_FULL)
      std::printf("selftest for %s%u passed!\n", "M", mystuff->exponent);
    return SELFTEST_PASSED;
  }
  std::printf("ERROR: selftest failed for %s%u!\n", "M", mystuff->exponent);
  std::printf("  expected result: %08X %08X %08X\n", want.hi, want.mid, want.lo);
  for (unsigned int n = 0; n < res.stored(); ++n) {
    const result_limbs got = res.limbs(n);
    std::printf("  reported result: %08X %08X %08X\n", got.hi, got.mid, got.lo);
  }
  return SELFTEST_WRONG_FACTORS;
}

// The k range of the run: the whole range of the bit levels, or in a self-test run the
// window around k_hint. k_min is rounded down to a multiple of CLASS_MODULUS, so that class c
// starts at k_min + c.
k_range run_k_range(const mystuff_t *mystuff, uint64_t k_hint) {
  k_range k{k_for_bit_level(mystuff->exponent, mystuff->bit_min),
            k_for_bit_level(mystuff->exponent, mystuff->stage_bit_max)};
  if (mystuff->run_mode != RUN_MODE_WORK) {
    const uint64_t w =
        mystuff->selftest_kind == SELFTEST_KIND_ST2 ? SELFTEST_WINDOW_2 : SELFTEST_WINDOW_1;
    k = selftest_window(k, k_hint, w, mystuff->selftest_offset);
  }
  k.min = k.min / CLASS_MODULUS * CLASS_MODULUS;
  return k;
}

// The first k of class c of a run from k_min. A range whose k_min is 0 (bit levels below
// about log2(2p)) would start class 0 at k = 0, the candidate f = 1: no factor, and below the
// smallest f that any form of the arithmetic is exact for (a GPU may return anything for it,
// and could report 1 as a factor). Class 0 then starts at its next k.
uint64_t class_first_k(uint64_t k_min, int c) {
  const uint64_t k = k_min + static_cast<uint64_t>(c);
  return k == 0 ? CLASS_MODULUS : k;
}

void save_range_checkpoint(const mystuff_t *mystuff, int last_class, int factors,
                           unsigned long long elapsed_ms) {
  checkpoint_state state;
  state.last_class = last_class;
  state.factor_count = factors;
  state.factors = mystuff->range_factors;
  state.elapsed_ms = elapsed_ms;
  save_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->stage_bit_max, state);
}

// The end of a range whose result could not be written: the error naming the file is out;
// the work file and the checkpoint stay as they are and the program stops.
int results_not_recorded(const mystuff_t *mystuff) {
  std::printf("ERROR: a result for %s%u could not be recorded; kavrin stops and leaves the work "
              "file and the checkpoint as they are\n",
              "M", mystuff->exponent);
  return RET_FAILURE;
}

// Where the class walk begins: the classes it covers and what earlier runs already found.
struct walk_start {
  int first_class;               // first class to run
  int last_class;                // last class to run (inclusive)
  int factors;                   // factors found before first_class
  int classes_done;              // active classes before first_class; 0 unless resumed
  unsigned long long elapsed_ms; // time earlier runs spent on the range; 0 unless resumed
};

// A work run resumes after the last class of a valid checkpoint of this range (reported on
// screen) or starts at class 0; a self-test run runs class_hint (taken modulo CLASS_MODULUS)
// alone.
walk_start plan_walk(mystuff_t *mystuff, uint64_t k_min, int class_hint) {
  if (mystuff->run_mode != RUN_MODE_WORK) {
    const int c = ((class_hint % CLASS_MODULUS) + CLASS_MODULUS) % CLASS_MODULUS;
    return {c, c, 0, 0, 0};
  }
  walk_start start{0, CLASS_MODULUS - 1, 0, 0, 0};
  checkpoint_state saved;
  if (mystuff->checkpoints != 1) return start;
  if (!load_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->stage_bit_max, &saved)) {
    // Another run's checkpoint (the other build, another range) would be overwritten by our
    // first save: it is kept aside.
    keep_refused_checkpoint(mystuff->exponent);
    return start;
  }
  const int last_done = saved.last_class, saved_factors = saved.factor_count;
  std::printf("\nfound a valid checkpoint file!\n");
  if (mystuff->verbosity >= 1) {
    std::printf("  last finished class was: %d\n", last_done);
    std::printf("  found %d factor(s) already\n\n", saved_factors);
  } else {
    std::printf("\n");
  }
  start.first_class = last_done + 1;
  start.factors = saved_factors;
  start.elapsed_ms = saved.elapsed_ms;
  mystuff->range_factors = std::move(saved.factors);
  for (int c = 0; c <= last_done; ++c) {
    if (class_is_active(mystuff->exponent, k_min, c)) ++start.classes_done;
  }
  return start;
}

// Runs the active class starting at k_class with `kernel` and counts it in classes_done.
// Returns false (after the error message) for an unknown kernel or a device error; otherwise
// *found is the class's count of new factors, a CLASS_REPORT_* code, or CLASS_FALSE_FACTOR
// when the device reported a value that is no factor.
bool run_one_class(mystuff_t *mystuff, int kernel, uint64_t k_class, uint64_t k_max, int *found) {
  const bool gpu_sieve = kernel_is_gpu_sieve(kernel);
  if (!gpu_sieve) sieve_start_class_for(mystuff, k_class);
  ++mystuff->classes_done;

  if (kernel_find(kernel) != nullptr && !gpu_sieve) {
    *found = run_class_cpu_sieve(k_class, k_max, mystuff, kernel);
  } else if (gpu_sieve) {
    *found = run_class_gpu_sieve(k_class, k_max, mystuff, kernel);
  } else {
    std::printf("ERROR: Unknown kernel selected (%d)!\n", kernel);
    return false;
  }

  // A failed class leaves its error pending: a device fault stays until the process ends.
  cudaError_t e = cudaGetLastError();
  if (e == cudaSuccess && *found == CLASS_DEVICE_ERROR) e = cudaErrorUnknown;
  if (e != cudaSuccess) {
    std::printf("ERROR: cudaGetLastError() returned %d: %s\n", static_cast<int>(e),
                cudaGetErrorString(e));
    return false;
  }
  return true;
}

// The step after each class of a work run: a checkpoint when the class found factors, when
// CheckpointDelay seconds have passed since the last one (checkpoint_timer) or when a stop
// is requested; then the work-addition check. Returns true when StopAfterFactor=2 ends the
// range here: factors were found and classes remain.
bool step_between_classes(mystuff_t *mystuff, timeval32 *checkpoint_timer, int cur_class,
                          int last_class, int class_factors, int factors,
                          unsigned long long elapsed_ms) {
  // A reader of standard output that went away (a closed pipe or terminal) stops the run like
  // a signal: this class is checkpointed below and the next one does not start.
  stop_if_output_failed(mystuff);
  if (mystuff->checkpoints == 1 &&
      (class_factors > 0 ||
       timer_elapsed_us(checkpoint_timer) / 1000000ULL >=
           static_cast<unsigned long long>(mystuff->checkpoint_delay) ||
       mystuff->stop_requested != 0)) {
    timer_start(checkpoint_timer);
    save_range_checkpoint(mystuff, cur_class, factors, elapsed_ms);
  }
  add_file_between_classes(mystuff);
  return mystuff->stop_after_factor == STOP_AFTER_FACTOR_CLASS && factors > 0 &&
         cur_class != last_class;
}

// Walks the active classes of `start` over the k range. Returns the factor count (those of
// `start` included), RET_STOPPED when a stop was requested before a class or ended the wait
// for a client's lock, RET_FAILURE, or in a self-test RET_FALSE_FACTOR. `range_timer` runs
// since the start of this run.
int walk_classes(mystuff_t *mystuff, const k_range &k, const walk_start &start, int kernel,
                 const timeval32 *range_timer) {
  timeval32 checkpoint_timer;
  timer_start(&checkpoint_timer);
  int factors = start.factors;
  int false_factors = 0;
  for (int c = start.first_class; c <= start.last_class; ++c) {
    if (!class_is_active(mystuff->exponent, k.min, c)) continue;
    mystuff->current_class = c;
    if (mystuff->stop_requested != 0) {
      if (mystuff->print_mode == PRINT_MODE_COMPACT) std::printf("\n");
      return RET_STOPPED;
    }
    // The class run may start the sieve on the next class while its own last grids run.
    mystuff->next_class_k = 0;
    for (int n = c + 1; n <= start.last_class; ++n) {
      if (class_is_active(mystuff->exponent, k.min, n)) {
        mystuff->next_class_k = k.min + static_cast<uint64_t>(n);
        break;
      }
    }
    int found = 0;
    if (!run_one_class(mystuff, kernel, class_first_k(k.min, c), k.max, &found)) {
      return RET_FAILURE;
    }
    // A factor that did not reach the results file: this class is not checkpointed, so the
    // next run works it again and reports the factor then.
    if (found == CLASS_REPORT_STOPPED) return RET_STOPPED;
    if (found == CLASS_REPORT_FAILED) return results_not_recorded(mystuff);
    if (found == CLASS_FALSE_FACTOR) {
      // The device computed wrongly. A self-test counts it as a failure of the kernel; work
      // runs the class once more, and a second time in the range is a fatal error (the
      // checkpoint of the classes before stays).
      if (mystuff->run_mode != RUN_MODE_WORK) return RET_FALSE_FACTOR;
      --mystuff->classes_done;
      if (++false_factors > 1) {
        std::printf("       a second false factor in this range: the GPU is not reliable\n");
        return RET_FAILURE;
      }
      std::printf("       the GPU is not reliable (overclocked, overheating?): class %d runs "
                  "again\n",
                  c);
      --c;
      continue;
    }
    factors += found;
    const bool range_ends =
        mystuff->run_mode == RUN_MODE_WORK &&
        step_between_classes(mystuff, &checkpoint_timer, c, start.last_class, found, factors,
                             start.elapsed_ms + timer_elapsed_us(range_timer) / 1000ULL);
    std::fflush(nullptr);
    if (range_ends) break;
  }
  return factors;
}

} // namespace

k_range selftest_window(k_range k, uint64_t k_hint, uint64_t w, unsigned int offset) {
  // Wrap-around arithmetic is intended: the comparisons discard an edge that wrapped.
  const uint64_t start = k_hint - offset - (k_hint % w) - 2 * w;
  const uint64_t end = start + 4 * w;
  if (start <= k_hint && start > k.min) k.min = start;
  if (end >= k_hint && (end < k.max || k.max < k.min)) k.max = end;
  return k;
}

namespace {

// One range, as tf describes it.
int tf_range(mystuff_t *mystuff, int class_hint, uint64_t k_hint, int kernel) {
  mystuff->header_countdown = 0;
  mystuff->range_ghz_days =
      range_credit(mystuff->exponent, mystuff->bit_min, mystuff->stage_bit_max);
  if (mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP) {
    std::printf("Starting trial factoring %s%u from 2^%d to 2^%d (%.2f GHz-days)\n", "M",
                mystuff->exponent, mystuff->bit_min, mystuff->stage_bit_max,
                mystuff->range_ghz_days);
  }
  if (static_cast<unsigned int>(mystuff->run_mode) > RUN_MODE_SELFTEST_FULL) {
    std::printf("ERROR, invalid mode for tf(): %d\n", mystuff->run_mode);
    return -1;
  }

  timeval32 range_timer;
  timer_start(&range_timer);
  add_file_run_started(mystuff);
  mystuff->range_factors.clear();

  const k_range k = run_k_range(mystuff, k_hint);
  if (mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP &&
      (mystuff->verbosity >= 2 ||
       (mystuff->run_mode == RUN_MODE_WORK && mystuff->verbosity >= 1))) {
    std::printf(" k_min =  %llu\n", static_cast<unsigned long long>(k.min));
    if (k_hint != 0) std::printf(" k_hint = %llu\n", static_cast<unsigned long long>(k_hint));
    std::printf(" k_max =  %llu\n", static_cast<unsigned long long>(k.max));
  }

  if (kernel == KERNEL_AUTO) kernel = select_kernel(mystuff);
  std::snprintf(mystuff->kernel_name, sizeof mystuff->kernel_name, "%s",
                kernel_display_name(kernel));
  if (mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP && mystuff->verbosity >= 1) {
    std::printf("Using GPU kernel \"%s\"\n", mystuff->kernel_name);
  }

  const walk_start start = plan_walk(mystuff, k.min, class_hint);
  mystuff->classes_done = start.classes_done;
  const int factors = walk_classes(mystuff, k, start, kernel, &range_timer);
  if (factors == RET_STOPPED || factors == RET_FAILURE) return factors;
  if (factors == RET_FALSE_FACTOR) return SELFTEST_WRONG_FACTORS;

  if (mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP && mystuff->print_mode == PRINT_MODE_COMPACT)
    std::printf("\n");
  const report_status reported = report_range_result(mystuff, factors);
  if (reported != report_status::recorded) {
    // Every class is done; a checkpoint that says so lets the next run report the range
    // without working it again.
    if (mystuff->checkpoints == 1) {
      save_range_checkpoint(mystuff, CLASS_MODULUS - 1, factors,
                            start.elapsed_ms + timer_elapsed_us(&range_timer) / 1000ULL);
    }
    if (reported == report_status::stopped) return RET_STOPPED;
    return results_not_recorded(mystuff);
  }

  int result = factors;
  if (mystuff->run_mode == RUN_MODE_WORK) {
    if (mystuff->checkpoints == 1) remove_checkpoint(mystuff->exponent);
  } else {
    result = check_selftest_result(mystuff, k_hint, kernel);
  }

  if (mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP) {
    print_time_spent(timer_elapsed_us(&range_timer) / 1000ULL, start.classes_done);
  }
  return result;
}

} // namespace

int tf(mystuff_t *mystuff, int class_hint, uint64_t k_hint, int kernel) {
  const int result = tf_range(mystuff, class_hint, k_hint, kernel);
  // A checkpoint warning that every class repeated was shown once: its count goes here.
  end_checkpoint_warnings();
  return result;
}
