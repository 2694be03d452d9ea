// The result of a start-up step that may end the program: the exit status to end with, or
// STARTUP_GO_ON (never an exit status) to go on with the next step.
#pragma once

inline constexpr int STARTUP_GO_ON = -1;
