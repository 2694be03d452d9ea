// The work-file reader on arbitrary bytes. Oracles: the parsed lines put together are the file
// itself, byte for byte; every code is one the parser defines; an assignment line has the
// bits in order and its raw text starts with "Factor="; the reader picks exactly the first
// assignment line that passes the assignment check.
#include <cctype>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "work/assignment.h"
#include "work/work_line.h"
#include "work/work_reader.h"

namespace {

bool starts_with_factor(const std::string &raw) {
  size_t i = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // a byte-order mark
  i = raw.find_first_not_of(" \t\n\v\f\r", i);
  if (i == std::string::npos) return false;
  for (const char c : std::string("factor=")) {
    if (i >= raw.size() || std::tolower(static_cast<unsigned char>(raw[i])) != c) return false;
    ++i;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = (fuzz::enter_scratch_dir(), fuzz::silence_stdout(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char *>(data), size);
  fuzz::write_file("worktodo.txt", input);

  std::string joined;
  const fuzz::parsed_line *first = nullptr;
  const auto lines = fuzz::parse_lines("worktodo.txt");
  for (const auto &line : lines) {
    joined += line.raw;
    switch (line.code) {
    case WORK_LINE_OK:
    case WORK_LINE_TOO_LONG:
      if (!(0 <= line.bit_min && line.bit_min < line.bit_max && line.bit_max <= 255))
        fuzz::fail("assignment line with bits out of order", input);
      if (!starts_with_factor(line.raw)) fuzz::fail("assignment line without Factor=", input);
      if (line.key.find(',') != std::string::npos) fuzz::fail("key with a comma", input);
      if (line.tail > line.raw.size()) fuzz::fail("tail beyond the line", input);
      if (line.code == WORK_LINE_OK && !first &&
          check_assignment(line.exponent, line.bit_min, line.bit_max, 0)) {
        first = &line;
      }
      break;
    case WORK_LINE_NOT_FACTOR:
    case WORK_LINE_BAD_FORMAT:
    case WORK_LINE_BAD_DATA:
    case WORK_LINE_BLANK:
    case WORK_LINE_COMMENT:
      break;
    default:
      fuzz::fail("unknown parse code " + std::to_string(line.code), input);
    }
  }
  if (joined != input) fuzz::fail("the lines put together are not the file", input);

  unsigned int exponent = 0;
  int bit_min = 0, bit_max = 0;
  const int found = get_next_assignment("worktodo.txt", &exponent, &bit_min, &bit_max, 1);
  if (first) {
    if (found != ASSIGNMENT_FOUND || exponent != first->exponent || bit_min != first->bit_min ||
        bit_max != first->bit_max) {
      fuzz::fail("the reader did not pick the first valid assignment", input);
    }
  } else if (found != ASSIGNMENT_NONE) {
    fuzz::fail("the reader found an assignment where there is none", input);
  }
  return 0;
}
