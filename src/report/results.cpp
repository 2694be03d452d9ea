// Factor and range reports. The results file is opened for appending and closed again for
// every single report, so each line reaches the file before the next class starts and no
// file stays open between classes.
#include "report/results.h"

#include <cstdio>

#include "params.h"

namespace {

// Opens the results file for one report in normal work (RUN_MODE_WORK), null otherwise, with the
// time stamp line first when it is wanted. A file that cannot be opened is reported by
// finish_results.
FILE *start_results(const mystuff_t *mystuff, bool with_timestamp, bool *failed) {
  *failed = false;
  if (mystuff->run_mode != RUN_MODE_WORK) return nullptr;
  FILE *f = std::fopen(mystuff->results_file, "a");
  if (!f) {
    *failed = true;
    return nullptr;
  }
  if (with_timestamp && mystuff->timestamp_in_results == 1) write_timestamp(f);
  return f;
}

// Closes the results file. A file that could not be opened or written loses the record of
// finished work, so that is said on the screen rather than passed over.
void finish_results(const mystuff_t *mystuff, FILE *f, bool failed) {
  if (f) {
    const bool write_error = std::ferror(f) != 0;
    failed = (std::fclose(f) != 0) || write_error;
  }
  if (failed) std::printf("WARNING, could not write results file \"%s\"\n", mystuff->results_file);
}

} // namespace

void uid_prefix(const mystuff_t *mystuff, char *out) {
  out[0] = '\0';
  if (mystuff->v5_user_id[0] != '\0' && mystuff->computer_id[0] != '\0') {
    std::snprintf(out, UID_PREFIX_SIZE, "UID: %s/%s, ", mystuff->v5_user_id, mystuff->computer_id);
  }
}

void report_factor(const mystuff_t *mystuff, int index, const char *factor) {
  char uid[UID_PREFIX_SIZE];
  uid_prefix(mystuff, uid);
  const int mode = mystuff->run_mode;
  bool failed = false;
  FILE *f = start_results(mystuff, index == 0, &failed);

  if (index >= RESULT_MAX_FACTORS) {
    if (mode != RUN_MODE_SELFTEST_STARTUP) {
      std::printf("%s%u: %d additional factors not shown\n", "M", mystuff->exponent,
                  index - RESULT_MAX_FACTORS);
    }
    if (f) {
      std::fprintf(f, "%s%s%u: %d additional factors not shown\n", uid, "M", mystuff->exponent,
                   index - RESULT_MAX_FACTORS);
    }
  } else {
    if (mode != RUN_MODE_SELFTEST_STARTUP) {
      // In compact mode the progress line ended with a carriage return; the first factor line
      // of the class goes below it so that it stays visible.
      if (mystuff->print_mode == PRINT_MODE_COMPACT && index == 0) std::printf("\n");
      std::printf("%s%u has a factor: %s\n", "M", mystuff->exponent, factor);
    }
    if (f) {
      // "*": StopAfterFactor=2 ended the range before all its classes were run.
      const char *partial = mystuff->stop_after_factor == STOP_AFTER_FACTOR_CLASS &&
                                    mystuff->classes_done < ACTIVE_CLASSES
                                ? "*"
                                : "";
      std::fprintf(f, "%s%s%u has a factor: %s [TF:%d:%d%s:kavrin %s %s]\n", uid, "M",
                   mystuff->exponent, factor, mystuff->bit_min, mystuff->stage_bit_max, partial,
                   PROGRAM_VERSION, mystuff->kernel_name);
    }
  }
  if (mode == RUN_MODE_WORK) finish_results(mystuff, f, failed);
}

void report_range_result(const mystuff_t *mystuff, int factors) {
  char uid[UID_PREFIX_SIZE];
  uid_prefix(mystuff, uid);
  const int mode = mystuff->run_mode;
  bool failed = false;
  FILE *f = start_results(mystuff, true, &failed);

  char line[256];
  if (factors == 0) {
    std::snprintf(line, sizeof line, "no factor for %s%u from 2^%d to 2^%d [kavrin %s %s]", "M",
                  mystuff->exponent, mystuff->bit_min, mystuff->stage_bit_max, PROGRAM_VERSION,
                  mystuff->kernel_name);
  } else {
    const bool complete = mode != RUN_MODE_WORK || mystuff->classes_done >= ACTIVE_CLASSES;
    std::snprintf(line, sizeof line,
                  "found %d factor%s for %s%u from 2^%2d to 2^%2d%s [kavrin %s %s]", factors,
                  factors > 1 ? "s" : "", "M", mystuff->exponent, mystuff->bit_min,
                  mystuff->stage_bit_max, complete ? "" : " (partially tested)", PROGRAM_VERSION,
                  mystuff->kernel_name);
  }

  if (mode != RUN_MODE_SELFTEST_STARTUP) std::printf("%s\n", line);
  if (f) std::fprintf(f, "%s%s\n", uid, line);
  if (mode == RUN_MODE_WORK) finish_results(mystuff, f, failed);
}
