// The assignment loop with its stages.
#include "driver/assignment_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/add_file_schedule.h"
#include "engine/tf.h"
#include "kernels/kernel_ids.h"
#include "report/checkpoint.h"
#include "work/assignment.h"
#include "work/work_reader.h"
#include "work/work_rewrite.h"

// Walks down from bit_max one level at a time until the k span fits, without ever going below
// bit_min + 1.
int first_stage_bit_max(unsigned int exponent, int bit_min, int bit_max, int stages) {
  if (stages != 1) return bit_max;
  const uint64_t g = k_for_bit_level(exponent, bit_min);
  if (k_for_bit_level(exponent, bit_max) - g <= STAGE_K_LIMIT) return bit_max;
  int j = bit_max;
  for (;;) {
    // A stage needs at least one level, so the search ends here even if that level alone exceeds
    // the limit. From 70 to 73 it tries 72, then 71, and returns 71 whether or not it fits.
    if (j - bit_min <= 1) break;
    --j;
    if (k_for_bit_level(exponent, j) - g <= STAGE_K_LIMIT) break;
  }
  return j;
}

static void report_modify_failure(int r, const char *work_file) {
  const char *reason = std::strerror(modify_error_number());
  switch (r) {
  case MODIFY_NO_WORK_FILE:
    std::printf("ERROR: clear_assignment() / modify_assignment(): can't open \"%s\": %s\n",
                work_file, reason);
    break;
  case MODIFY_NO_TEMP_FILE:
    std::printf("ERROR: clear_assignment() / modify_assignment(): can't open \"%s\": %s\n",
                WORK_TEMP_FILE, reason);
    break;
  case MODIFY_WRITE_FAILED:
    std::printf("ERROR: clear_assignment() / modify_assignment(): could not write \"%s\": %s\n",
                WORK_TEMP_FILE, reason);
    break;
  case MODIFY_NOT_FOUND:
    std::printf("ERROR: clear_assignment() / modify_assignment(): assignment not found in \"%s\"\n",
                work_file);
    break;
  case MODIFY_NO_REPLACE:
    std::printf("ERROR: clear_assignment() / modify_assignment(): can't rename \"%s\" to \"%s\": "
                "%s\n",
                WORK_TEMP_FILE, work_file, reason);
    break;
  // Codes without a case of their own, MODIFY_STOPPED among them, print nothing; the caller deals
  // with that one itself.
  default:
    break;
  }
}

// Whether the record of a finished stage failed, so that the run must end with status 1: the
// work file still holds the stage as unfinished and the next run would work it again, which a
// supervisor has to learn of. Two outcomes are not failures: a stop requested while a client
// held the lock (an orderly stop), and a work file without the line, which whoever edited the
// file removed or changed on purpose (an assignment withdrawn, say): the remaining stages run
// and the loop ends after the assignment, with status 0. A missing work file is a failure:
// nothing says that its work was withdrawn (a share not mounted, a client between deleting and
// writing it).
static bool record_failed(int r) {
  return r != MODIFY_DONE && r != MODIFY_STOPPED && r != MODIFY_NOT_FOUND;
}

// A stop request came while a client held the work file's lock, after the stage's result was
// written: a checkpoint that records every class as done lets the next run record the stage
// without working it again (it reports the range once more).
static void keep_finished_stage(const mystuff_t *mystuff, int stage_end, int factors) {
  if (mystuff->checkpoints != 1) return;
  checkpoint_state state;
  state.last_class = CLASS_MODULUS - 1;
  state.factor_count = factors;
  state.factors = mystuff->range_factors;
  save_checkpoint(mystuff->exponent, mystuff->bit_min, stage_end, state);
}

int run_assignment_loop(mystuff_t *mystuff, const options_t *options) {
  shown_lines shown; // the work file's ignored lines are reported once in a run
  for (;;) {
    int last_work_result = 0;
    mystuff->assignment_key[0] = '\0';
    mystuff->known_factors.clear();
    if (options->work_from_file) {
      work_line line;
      const int r = get_next_assignment(mystuff->work_file, &mystuff->exponent, &mystuff->bit_min,
                                        &mystuff->bit_max, mystuff->verbosity, &line, &shown);
      // Work added meanwhile is merged before the loop gives up, and then read.
      if ((r == ASSIGNMENT_NO_FILE || r == ASSIGNMENT_NONE) && add_file_at_end_of_work(mystuff)) {
        continue;
      }
      if (r == ASSIGNMENT_NO_FILE) {
        std::printf("ERROR: get_next_assignment(): can't open \"%s\"\n", mystuff->work_file);
        return 0;
      }
      if (r == ASSIGNMENT_NONE) {
        std::printf("ERROR: get_next_assignment(): no valid assignment found in \"%s\"\n",
                    mystuff->work_file);
        return 0;
      }
      std::snprintf(mystuff->assignment_key, sizeof mystuff->assignment_key, "%s",
                    line.assignment_key);
      mystuff->known_factors = std::move(line.known_factors);
    } else {
      mystuff->exponent = options->tf_exponent;
      mystuff->bit_min = options->tf_bit_min;
      mystuff->bit_max = options->tf_bit_max;
    }

    if (mystuff->verbosity >= 1) {
      std::printf("got assignment: exp=%u bit_min=%d bit_max=%d (%.2f GHz-days)\n",
                  mystuff->exponent, mystuff->bit_min, mystuff->bit_max,
                  range_credit(mystuff->exponent, mystuff->bit_min, mystuff->bit_max));
    }

    if (mystuff->sieve_on_gpu && mystuff->exponent < mystuff->gpu_sieve_min_exponent) {
      std::printf("ERROR: GPU sieve requested but current settings don't allow exponents below\n");
      std::printf("       %u. You can decrease the value of GPUSievePrimes in kavrin.ini \n",
                  mystuff->gpu_sieve_min_exponent);
      std::printf("       lower this limit.\n");
      std::fflush(stdout);
      std::exit(1);
    }

    mystuff->stage_bit_max =
        first_stage_bit_max(mystuff->exponent, mystuff->bit_min, mystuff->bit_max, mystuff->stages);

    while (mystuff->stage_bit_max <= mystuff->bit_max) {
      if (mystuff->stop_requested) break;
      const int n = tf(mystuff, 0, 0, KERNEL_AUTO);
      if (n == RET_FAILURE) {
        std::fflush(stdout);
        std::exit(1);
      }
      if (n == RET_STOPPED) continue; // nothing recorded; the stop test above ends the stages
      const int stage_end = mystuff->stage_bit_max;
      if (mystuff->stop_after_factor != STOP_AFTER_FACTOR_OFF && n > 0)
        mystuff->stage_bit_max = mystuff->bit_max;
      if (options->work_from_file) {
        const int new_bit_min =
            mystuff->stage_bit_max == mystuff->bit_max ? 0 : mystuff->stage_bit_max;
        const int r = modify_assignment(mystuff->work_file, mystuff->exponent, mystuff->bit_min,
                                        mystuff->bit_max, new_bit_min);
        report_modify_failure(r, mystuff->work_file);
        // The stage's results are in the results files already; going on would work the
        // next stages without a record either.
        if (record_failed(r)) return 1;
        if (r == MODIFY_STOPPED) keep_finished_stage(mystuff, stage_end, n);
        last_work_result = r;
      }
      mystuff->bit_min = mystuff->stage_bit_max;
      mystuff->stage_bit_max = mystuff->stage_bit_max + 1;
    }

    if (last_work_result != 0 || !options->work_from_file || mystuff->stop_requested) return 0;
  }
}
