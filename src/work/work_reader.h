// The work-file reader: the current assignment is always the first valid "Factor=" line of
// the work file, read afresh from the start for every new assignment.
#pragma once

#include "work/work_line.h"

// Results of get_next_assignment.
enum : int {
  ASSIGNMENT_FOUND = 0,
  ASSIGNMENT_NO_FILE = 1, // the work file cannot be opened for reading
  ASSIGNMENT_NONE = 2,    // no line of the file is a valid assignment
};

// Finds the first line of `work_file` that parses and passes check_assignment and sets the
// three outputs from it. At verbosity >= 1 every skipped line that is neither blank nor a
// comment is reported with its line number and the reason. `found`, if given, receives the
// whole parsed line (the key and the known factors too).
int get_next_assignment(const char *work_file, unsigned int *exponent, int *bit_min, int *bit_max,
                        int verbosity, work_line *found = nullptr);
