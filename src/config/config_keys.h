// What the two halves of the configuration reader share: the file name, the integer lookup
// that opens the file afresh for each key, and the lookup of a key with plain bounds.
#pragma once

#include "state/mystuff.h"

inline constexpr char CONFIG_FILE_NAME[] = "kavrin.ini";

// Looks `key` up in a fresh pass over the configuration file. False when the file cannot
// be opened or no line of the key counts; *value is then unchanged.
bool config_int(const char *key, int *value);

// A key accepted from min_value to max_value inclusive: a missing key takes default_value,
// a value above or below the range takes the bound it crossed, each with its warning.
// Returns the final value.
int config_bounded_int(const char *key, int default_value, int min_value, int max_value);

// Keys of the CPU sieve, the streams, the grid and the GPU sieve, in reading order.
void load_sieve_settings(mystuff_t *mystuff);

// Keys of checkpoints, work additions, stopping, printing and identification, in order.
void load_run_settings(mystuff_t *mystuff);
