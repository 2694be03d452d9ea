// What the unattended-operation tests share: the two deliverables, a quick kavrin.ini, work
// files and checkpoints written and read independently of the program's own code. The
// factors, classes and checksums come from the tests' oracle (support/oracle.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/oracle.h"

namespace unattended {

using testsupport::child;

// One deliverable and the class count it was built with.
struct build {
  const char *name; // for test names
  std::string path;
  int classes; // CLASS_MODULUS of that build
  int active;  // classes that can hold factors
};
const build &kavrin_4620();
const build &kavrin_420();

// A complete kavrin.ini for quick runs on the host backend: smallest grids, CPU sieve, a
// checkpoint after every class, no work additions, StopAfterFactor off, and a progress line
// that names the range and the class:
//   "progress <exponent> <bit_min> <stage_bit_max> <class> <classes done>".
// `overrides` replace or add keys.
std::string quick_ini(const std::map<std::string, std::string> &overrides = {});

// The progress lines of an output, in order.
struct progress {
  unsigned int exponent;
  int bit_min, bit_max, cls, done;
};
std::vector<progress> progress_lines(const std::string &out);

// Splits text into lines without their line ends (a last line without one counts).
std::vector<std::string> lines_of(const std::string &text);
// How often `needle` occurs in `text`.
int count_of(const std::string &text, const std::string &needle);

// The one-line checkpoint text of a range, in the older form that records only the factor
// count ("<class> <count> <CRC>" after the colon), which the program still reads.
std::string checkpoint_text(unsigned int exponent, int bit_min, int bit_max, int classes,
                            int last_class, int factors);

// A parsed checkpoint, valid when the format, the class count, the ranges of the numbers
// and the checksum all hold. Both forms: the program writes "<class> <count> <factors>
// <milliseconds> <CRC>" after the colon, with the factors joined by commas or "0".
struct checkpoint {
  bool valid = false;
  bool five_fields = false; // the form the program writes
  unsigned int exponent = 0;
  int bit_min = 0, bit_max = 0, last_class = -1, factors = 0;
  std::vector<std::string> factor_list; // five-field form only
  uint64_t ms = 0;                      // five-field form only
};
checkpoint parse_checkpoint(const std::string &text, int classes);

// "tf(): time spent since restart: ..." and "estimated total time spent: ..." in milliseconds;
// false when the output does not hold the pair.
bool restart_time_lines(const std::string &out, uint64_t *since_ms, uint64_t *estimate_ms);

} // namespace unattended
