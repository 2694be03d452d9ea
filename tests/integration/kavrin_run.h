// Running the built deliverables for the end-to-end tests: a kavrin.ini for quick runs on the
// host backend, the child process in a scratch directory, and the fixed-format lines of
// results.txt taken apart again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"

namespace e2e {

enum class build { classes_4620, classes_420 };

const char *binary_path(build b);
std::uint64_t class_modulus(build b);
int active_classes(build b);

// kavrin.ini for short runs: grids of 131072 candidates, CPU sieve, no checkpoints, no stop
// after a factor, no stages, no work additions. The lines in `overrides` ("Key=value",
// placed first) replace the settings of their keys, so no key is given twice.
std::string quick_ini(const std::vector<std::string> &overrides = {});

// Runs the binary in `dir` with `args`. threads > 0 sets the host backend's worker count.
testsupport::run_result run_kavrin(build b, const testsupport::temp_dir &dir,
                                   const std::vector<std::string> &args, int threads = 0);

// "M<p> has a factor: <f> [TF:<min>:<max><*>:kavrin <version> <kernel>]", optionally after
// "UID: <user>/<computer>, ".
struct factor_line {
  std::string uid; // the prefix as written, empty when absent
  std::uint32_t exponent = 0;
  std::string factor;
  int bit_min = 0, bit_max = 0;
  bool partial = false;
  std::string version, kernel;
};

// "no factor for ...", "found <n> factor(s) for ... [(partially tested) ]...".
struct range_line {
  std::string uid;
  std::uint32_t exponent = 0;
  int factors = 0; // 0 for the "no factor" form
  int bit_min = 0, bit_max = 0;
  bool partial = false;
  std::string version, kernel;
};

std::vector<factor_line> factor_lines(const std::string &text);
std::vector<range_line> range_lines(const std::string &text);

// Splits text into lines at "\n" (the line ends are dropped; a last line without one is kept).
std::vector<std::string> split_lines(const std::string &text);

} // namespace e2e
