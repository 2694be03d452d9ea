// The progress line printed after every class, built from the user's template
// (ProgressFormat) with its placeholders, and the header (ProgressHeader) repeated at
// intervals. In compact print mode the line ends with a carriage return so that the next one
// overwrites it.
#pragma once

#include <ctime>

#include "state/mystuff.h"

// Prints the header when it is due and the progress line of the class that just finished,
// from the figures the class run stored in `mystuff`. Changes only header_countdown. Prints
// nothing in the silent start-up self-test (RUN_MODE_SELFTEST_STARTUP).
void print_progress_line(mystuff_t *mystuff);

// The same with the date and time of "%d" and "%T" taken from `now`; a null `now` reads the
// local time once, when the first of them is met. print_progress_line passes null.
void print_progress_line_at(mystuff_t *mystuff, const std::tm *now);
