// When the program checks for the work addition file: once at start-up, between classes of
// normal work whenever add_file_delay seconds have passed since the last check, and when the
// work runs out. The time of
// the last check is one process-wide timer value; the first factoring run starts it.
//
// A client may write the add file slowly, keeping it open, without taking its lock. So a file
// counts as seen a second time only when it is unchanged since its first sighting: the same
// file (device and inode) with the same size and modification time. A check that finds it
// changed counts as its first sighting again, and only a merge of a file that stayed unchanged
// for a whole interval can be sure to take no half-written line and to delete no file that a
// client still writes to.
#pragma once

#include "diag/timer.h"
#include "state/mystuff.h"

// The interval between the two looks at the add file when the work has run out: short, since
// the program waits for nothing else, and long enough that a client still writing has
// written again by the second look.
inline constexpr unsigned int ADD_FILE_SETTLE_MS = 1000;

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
// (add_file_delay > 0) and no stop requested, an add file that is there is looked at again
// every ADD_FILE_SETTLE_MS until two looks in a row see it unchanged, and is then merged,
// whatever the state and the timer say; the check timer restarts. Work added while the last
// assignment ran (or before the start, to an empty work file) is not stranded behind a wait of
// two intervals that the work no longer lasts, and a client still writing it is waited for;
// the add file's lock keeps a client that takes it out of the merge. Nothing is printed while
// it waits. True when a merge was made (the caller reads the work file again); false when
// there is no add file, it went away, a stop was requested during the wait, or the merge
// failed, which sets add_file_delay to 0.
bool add_file_at_end_of_work(mystuff_t *mystuff);
