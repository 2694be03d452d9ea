// When the program checks for the work addition file: once at start-up, between classes of
// normal work whenever add_file_delay seconds have passed since the last check, and when the
// work runs out. The time of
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

// When the work file holds no assignment left and the work would end: with the feature on
// (add_file_delay > 0) and no stop requested, an add file that is there is merged at once, the
// end of the work counting as its second sighting, and the check timer restarts. Work added
// while the last assignment ran (or before the start, to an empty work file) is not stranded
// behind a wait of two intervals that the work no longer lasts; the add file's lock keeps a
// client that is still writing it out of the merge. True when a merge was made (the caller
// reads the work file again); a failure sets add_file_delay to 0 and returns false.
bool add_file_at_end_of_work(mystuff_t *mystuff);
