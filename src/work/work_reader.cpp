// Reads the work file from its start up to the first valid assignment, warning about every
// line on the way that cannot be worked on.
#include "work/work_reader.h"

#include <cstdio>

#include "work/assignment.h"
#include "work/work_line.h"

namespace {

const char *skip_reason(int code) {
  switch (code) {
  case WORK_LINE_TOO_LONG:
    return "line is too long\n";
  case WORK_LINE_NOT_FACTOR:
    return "doesn't begin with Factor=\n";
  case WORK_LINE_BAD_FORMAT:
    return "invalid format\n";
  default:
    return "invalid data\n";
  }
}

} // namespace

int get_next_assignment(const char *work_file, unsigned int *exponent, int *bit_min, int *bit_max,
                        int verbosity, work_line *found) {
  std::FILE *f = std::fopen(work_file, "r");
  if (!f) {
    std::printf("Can't open workfile %s\n", work_file);
    return ASSIGNMENT_NO_FILE;
  }

  work_piece piece;
  unsigned int number = 0; // every line counts, blank and comment lines too
  while (read_work_piece(f, &piece)) {
    ++number;
    work_line line;
    int code = parse_work_line(f, &line, nullptr, nullptr, piece);
    if (code == WORK_LINE_BLANK || code == WORK_LINE_COMMENT) continue;
    if (code == WORK_LINE_OK) {
      if (check_assignment(line.exponent, line.bit_min, line.bit_max, verbosity)) {
        std::fclose(f);
        *exponent = line.exponent;
        *bit_min = line.bit_min;
        *bit_max = line.bit_max;
        if (found) *found = std::move(line);
        return ASSIGNMENT_FOUND;
      }
      code = WORK_LINE_BAD_DATA;
    }
    if (verbosity >= 1) {
      std::printf("WARNING: ignoring line %u in \"%s\"! Reason: %s", number, work_file,
                  skip_reason(code));
    }
  }
  std::fclose(f);
  return ASSIGNMENT_NONE;
}
