// Reads the work file from its start up to the first valid assignment, warning about every
// line on the way that cannot be worked on (once per run when the caller keeps the lines shown).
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

// The line's text without its line end: the key of shown_lines.
std::string line_text(std::string raw) {
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
    raw.pop_back();
  return raw;
}

} // namespace

void shown_lines::begin_read() {
  in_read_.clear();
}

bool shown_lines::first_time(const std::string &text) {
  const unsigned earlier = in_read_[text]++;
  std::string key = text;
  key.push_back('\0');
  key += std::to_string(earlier);
  return seen_.insert(std::move(key)).second;
}

int get_next_assignment(const char *work_file, unsigned int *exponent, int *bit_min, int *bit_max,
                        int verbosity, work_line *found, shown_lines *shown) {
  std::FILE *f = std::fopen(work_file, "r");
  if (!f) {
    std::printf("Can't open workfile %s\n", work_file);
    return ASSIGNMENT_NO_FILE;
  }

  if (shown) shown->begin_read();
  work_piece piece;
  std::string raw;
  unsigned int number = 0; // every line counts, blank and comment lines too
  unsigned int not_shown = 0;
  int result = ASSIGNMENT_NONE;
  while (read_work_piece(f, &piece)) {
    ++number;
    work_line line;
    int code = parse_work_line(f, &line, shown ? &raw : nullptr, nullptr, piece);
    if (code == WORK_LINE_BLANK || code == WORK_LINE_COMMENT) continue;
    // Only a line that is warned about is recorded; at verbosity 0 nothing is.
    const bool warn = verbosity >= 1 && (!shown || shown->first_time(line_text(raw)));
    if (code == WORK_LINE_OK) {
      if (check_assignment(line.exponent, line.bit_min, line.bit_max, warn ? verbosity : 0)) {
        *exponent = line.exponent;
        *bit_min = line.bit_min;
        *bit_max = line.bit_max;
        if (found) *found = std::move(line);
        result = ASSIGNMENT_FOUND;
        break;
      }
      code = WORK_LINE_BAD_DATA;
    }
    if (warn) {
      std::printf("WARNING: ignoring line %u in \"%s\"! Reason: %s", number, work_file,
                  skip_reason(code));
    } else if (verbosity >= 1) {
      ++not_shown;
    }
  }
  std::fclose(f);
  if (not_shown > 0) {
    std::printf("WARNING: %u ignored line%s in \"%s\" not shown again\n", not_shown,
                not_shown == 1 ? "" : "s", work_file);
  }
  return result;
}
