// Orderly stop: the first SIGINT, SIGTERM or SIGHUP asks the run to stop after the current
// class, the second ends the program at once. Standard output that can no longer be written
// (a closed pipe or terminal) asks for the same orderly stop.
#pragma once

#include "state/mystuff.h"

// Ignores SIGPIPE for the whole run, so that a reader of standard output that quits leaves
// write errors (seen by stop_if_output_failed) instead of ending the process unannounced.
void ignore_broken_pipes();

// Remembers the run-state record for the handler and installs it for SIGINT, SIGTERM and
// SIGHUP.
void install_signal_handlers(mystuff_t *mystuff);

// The handler itself: counts the signal in mystuff->stop_requested and prints what follows.
void handle_signal(int signal_number);

// After a class: when a write to standard output has failed, asks for the orderly stop (as a
// first signal would; a stop already asked for stays as it is) and says so on standard error.
// True when it asked.
bool stop_if_output_failed(mystuff_t *mystuff);
