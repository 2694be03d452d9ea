// When the program checks for the work addition file: once at start-up, and between classes
// of normal work whenever add_file_delay seconds have passed since the last check. The time of
// the last check is one process-wide timer value; the first factoring run starts it.
#pragma once

#include "diag/timer.h"
#include "state/mystuff.h"

// The process-wide time of the last check (also for tests, which move it back).
timeval32 *add_file_check_time();

// At the start of every factoring run: the first run of the process finds add_file_state at -1,
// sets it to 0 and starts the check timer.
void add_file_run_started(mystuff_t *mystuff);

// After each finished class of normal work: if add_file_delay > 0 and at least that many whole
// seconds have passed since the last check, restarts the timer and checks; a failure sets
// add_file_delay to 0 for the rest of the run.
void add_file_between_classes(mystuff_t *mystuff);

// Once at start-up in work-file mode: checks unless add_file_delay is 0, without touching the
// check timer; a failure sets add_file_delay to 0.
void add_file_at_startup(mystuff_t *mystuff);
