// Factor lines, the additional-factors line and range-result lines, on the screen and
// appended to the results file, in the fixed layout the tools that read the file rely on;
// and, beside it in results.json.txt, one JSON object per range result, the form the
// assignment clients send to the servers. What goes where follows mystuff->run_mode:
// RUN_MODE_WORK screen and files, RUN_MODE_SELFTEST_STARTUP nothing, RUN_MODE_SELFTEST_FULL
// screen only.
//
// Every append takes the file's client lock ("<file>.lck") and reaches the disk before the
// report returns. A report says whether its lines were recorded: a result that exists only on
// the screen is lost, so the caller must then keep the work that produced it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#include "state/mystuff.h"

// "UID: <user>/<computer>, " is at most 5 + 50 + 1 + 50 + 2 characters.
#define UID_PREFIX_SIZE 112

// Fills `out` (UID_PREFIX_SIZE bytes) with "UID: %s/%s, " from v5_user_id and computer_id
// when both are set, else with the empty text. Starts every line of the results file
// except time stamps.
void uid_prefix(const mystuff_t *mystuff, char *out);

// How a report ended.
enum class report_status {
  recorded, // written to the files (or nothing was to be written in this run mode)
  stopped,  // a stop request ended the wait for a client's lock; nothing was written
  failed,   // a file could not be written; the error naming it and the reason is printed
};

// Reports factor number `index` (0..9) of a class with its decimal text. Called once more
// with `index` = the class's factor count and `factor` null when it found more than ten.
report_status report_factor(const mystuff_t *mystuff, int index, const char *factor);

// Reports a finished range (all classes, or ended by StopAfterFactor=2) in which `factors`
// factors were found, counting those of a checkpoint it resumed from; the JSON line lists
// mystuff->range_factors.
report_status report_range_result(const mystuff_t *mystuff, int factors);

// The JSON results file beside the results file: "results.json.txt" in its directory.
std::string json_results_name(const char *results_file);

// The JSON object of a range result, without line end: exponent, worktype, status, bit
// levels, rangecomplete, the sorted factors (with status "F"), program, timestamp (`utc`),
// user and computer when set, the assignment key as "aid" when it is one, and os.
std::string range_result_json(const mystuff_t *mystuff, int factors, const std::tm &utc);

// Writes "[<time stamp>]\n" with the current local time to an open results file.
void write_timestamp(FILE *results);

// "[<time stamp>]\n" with the current local time.
std::string timestamp_line();

// The 24-character time stamp of `t`, for example "Wed Jun 30 21:49:08 1993": English
// weekday and month, day of the month right-aligned in two characters. `out` holds 25 bytes.
void format_timestamp(const std::tm &t, char *out);
