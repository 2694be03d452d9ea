// The configuration reader: fills the run-state record from "kavrin.ini" in the current
// directory and prints the accepted settings as the "Runtime options" block.
#pragma once

#include "config/ini_file.h"
#include "state/mystuff.h"

// Reads every setting in its fixed order, one fresh pass over the file per key. A missing
// file, a missing key or an unacceptable value never stops the program: it prints a warning
// (at every verbosity) and takes the default or the bound. At verbosity >= 1 the block of
// accepted settings is printed as the keys are read. Always returns 0.
int load_configuration(mystuff_t *mystuff);
