// The configuration keys as one table: each row is one key of "kavrin.ini" with its bounds,
// its default, the field of the run-state record it sets, its warnings and its line in the
// "Runtime options" block. load_configuration reads the rows in table order; a new key is a
// new row.
#pragma once

#include <span>

#include "state/mystuff.h"

inline constexpr char CONFIG_FILE_NAME[] = "kavrin.ini";

// What an integer key does with a value outside min_value ... max_value, and what it prints
// (K the key, v the value read, b the bound, d the default):
enum class out_of_bounds {
  clamp,         // takes b: "WARNING: Read K=v from kavrin.ini, using max value (b)\n" (or min)
  clamp_seconds, // takes b: "WARNING: Maximum value for K is bs\n" (or Minimum)
  must_be,       // takes d: "WARNING: K must be 0 or 1, <default phrase>\n"
  refuse,        // takes d: "WARNING: Read K=v from kavrin.ini, <default phrase>\n"
};

struct config_key {
  const char *name;

  // An integer key (field set) ...
  int mystuff_t::*field = nullptr;
  int default_value = 0;
  int min_value = 0;
  int max_value = 0;
  out_of_bounds bad = out_of_bounds::clamp;
  // How the default is named, a printf format of d: ends the warning of a missing key,
  // "WARNING: Cannot read K from kavrin.ini, <default phrase>\n", and the must_be and refuse
  // warnings.
  const char *default_phrase = "using default value (%d)";
  bool zero_is_off = false; // 0 is accepted besides min_value ... max_value
  // Applied first to a value read from the file; prints its own warnings.
  int (*prepare)(int value) = nullptr;
  // A further condition on a value within the bounds, against the fields set so far; a
  // value that fails it takes d with `misfit` (a printf format of d), or for must_be and
  // refuse keys without one, their own warning.
  bool (*fits)(const mystuff_t &mystuff, int value) = nullptr;
  const char *misfit = nullptr;
  // The field's value for the key's value; null: the value itself.
  int (*to_field)(int value) = nullptr;

  // ... or a text key (text set): at most max_length - 1 characters. A missing or empty
  // value gives text_default, with "WARNING, no K specified in kavrin.ini, using default\n",
  // or the empty text, silently, when there is no text_default.
  char *(*text)(mystuff_t &mystuff) = nullptr;
  int max_length = 0;
  const char *text_default = nullptr;

  // The key is read only when this field is non-zero; otherwise its field keeps its value
  // and nothing is printed.
  int mystuff_t::*needs = nullptr;

  // The screen line "  <label, 26 columns><value>\n", at verbosities min_verbosity ...
  // max_verbosity. The value is names[v] for an integer v of 0, 1 or 2 that has a name
  // (names[0] for an empty text), else `screen` as a printf format of the value; without
  // either there is no line.
  const char *label = nullptr; // null: the name
  const char *screen = "%d";
  const char *names[3] = {};
  int min_verbosity = 1;
  int max_verbosity = 3;
};

// Every key, in reading order.
std::span<const config_key> config_keys();
