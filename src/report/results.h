// Factor lines, the additional-factors line and range-result lines, on the screen and
// appended to the results file, in the fixed layout the tools that read the file rely on.
// What goes where follows mystuff->run_mode: RUN_MODE_WORK screen and file,
// RUN_MODE_SELFTEST_STARTUP nothing, RUN_MODE_SELFTEST_FULL screen only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

#include "state/mystuff.h"

// "UID: <user>/<computer>, " is at most 5 + 50 + 1 + 50 + 2 characters.
#define UID_PREFIX_SIZE 112

// Fills `out` (UID_PREFIX_SIZE bytes) with "UID: %s/%s, " from v5_user_id and computer_id
// when both are set, else with the empty text. Starts every line of the results file
// except time stamps.
void uid_prefix(const mystuff_t *mystuff, char *out);

// Reports factor number `index` (0..9) of a class with its decimal text. Called once more
// with `index` = the class's factor count and `factor` null when it found more than ten.
void report_factor(const mystuff_t *mystuff, int index, const char *factor);

// Reports a finished range (all classes, or ended by StopAfterFactor=2) in which `factors`
// factors were found, counting those of a checkpoint it resumed from.
void report_range_result(const mystuff_t *mystuff, int factors);

// Writes "[<time stamp>]\n" with the current local time to an open results file.
void write_timestamp(FILE *results);

// The 24-character time stamp of `t`, for example "Wed Jun 30 21:49:08 1993": English
// weekday and month, day of the month right-aligned in two characters. `out` holds 25 bytes.
void format_timestamp(const std::tm &t, char *out);
