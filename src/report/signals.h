// Orderly stop: the first SIGINT or SIGTERM asks the run to stop after the current class,
// the second ends the program at once.
#pragma once

#include "state/mystuff.h"

// Remembers the run-state record for the handler and installs it for SIGINT and SIGTERM.
void install_signal_handlers(mystuff_t *mystuff);

// The handler itself: counts the signal in mystuff->stop_requested and prints what follows.
void handle_signal(int signal_number);
