// The working phase: one assignment after the other, from the work file or the single one of
// the command line, each split into stages of bit levels, one tf run per stage, and the
// progress recorded in the work file after every finished stage.
#pragma once

#include <cstdint>

#include "state/mystuff.h"
#include "driver/options.h"

// The first stage's upper bit level: bit_max, or with stages on the highest level below it
// whose k span from bit_min stays within STAGE_K_LIMIT (at least bit_min + 1).
int first_stage_bit_max(unsigned int exponent, int bit_min, int bit_max, int stages);

// Runs assignments until none is left, a work-file error, the end of the command-line
// assignment or a stop request. Returns the exit status: 1 when a finished stage could not be
// recorded in the work file (its message printed, no further stage run), else 0. Ends the
// process with status 1 on a fatal factoring error or an exponent below the GPU sieve's
// minimum.
int run_assignment_loop(mystuff_t *mystuff, const options_t *options);
