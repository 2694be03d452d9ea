// The command line: options, their values and the help text.
#pragma once

#include "driver/startup_status.h"
#include "state/mystuff.h"

// What start-up needs from the command line besides the fields it sets in mystuff
// (verbosity, run_mode, selftest_kind).
struct options_t {
  int device = 0;
  bool work_from_file = true; // false after -tf: work on the one command-line assignment
  unsigned int tf_exponent = 0;
  int tf_bit_min = 0;
  int tf_bit_max = 0;
};

// Parses argv. Returns STARTUP_GO_ON to go on with start-up, or the exit status the program ends
// with (after -h, --timertest, --sleeptest, or an option error whose message has been printed).
int parse_options(int argc, char **argv, mystuff_t *mystuff, options_t *options);

void print_usage(const char *program_name);

// Whole-argument base-10 parsing; false on trailing characters, no digits or out of range.
bool parse_int32(const char *text, int *value);
bool parse_uint32(const char *text, unsigned int *value);
