// The rewrite of the work file after a finished stage. Two passes in remove mode (the first
// finds where the lines that belong to the finished assignment begin), one in rewrite mode; the
// copy is flushed to disk before it replaces the work file, so a crash at any point leaves
// either the old or the new work file, never none.
#include "work/work_rewrite.h"

#include <climits>
#include <cstdio>
#include <string>

#include "work/durable_close.h"
#include "work/file_lock.h"
#include "work/work_line.h"

namespace {

struct target {
  unsigned int exponent;
  int bit_min;
  int bit_max;
};

bool matches(int code, const work_line &line, const target &t) {
  return code == WORK_LINE_OK && line.exponent == t.exponent && line.bit_min == t.bit_min &&
         line.bit_max == t.bit_max;
}

// The first line that is removed with the matching one: the line after the nearest assignment
// line before it; failing that, the line after the first blank line before it; failing that,
// the matching line itself. UINT_MAX when no line matches.
unsigned int find_drop_start(std::FILE *in, const target &t) {
  unsigned int drop_start = UINT_MAX;
  unsigned int number = 0;
  char text[WORK_LINE_MAX + 1];
  while (read_work_piece(in, text)) {
    ++number;
    work_line line;
    const int code = parse_work_line(in, &line, nullptr, nullptr, text);
    if (matches(code, line, t)) {
      if (number < drop_start) drop_start = number;
      break;
    }
    if (code == WORK_LINE_OK) drop_start = number + 1;
    if (code == WORK_LINE_BLANK && drop_start == UINT_MAX) drop_start = number + 1;
  }
  return drop_start;
}

std::string rewritten(const work_line &line, const target &t, int new_bit_min,
                      const std::string &raw, std::size_t tail) {
  std::string s = "Factor=";
  if (line.assignment_key[0] != '\0') {
    s += line.assignment_key;
    s += ',';
  }
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%u,%u,%u", t.exponent,
                static_cast<unsigned int>(new_bit_min), static_cast<unsigned int>(t.bit_max));
  s += numbers;
  s.append(raw, tail, std::string::npos);
  return s;
}

} // namespace

int modify_assignment(const char *work_file, unsigned int exponent, int bit_min, int bit_max,
                      int new_bit_min) {
  file_lock lock(work_file);
  const lock_status status = lock.acquire();
  if (status != lock_status::held) {
    lock.print_failure(status);
    std::printf("\n");
    return MODIFY_NO_WORK_FILE;
  }

  std::FILE *in = std::fopen(work_file, "r");
  if (!in) return MODIFY_NO_WORK_FILE;
  std::FILE *out = std::fopen(WORK_TEMP_FILE, "w");
  if (!out) {
    std::fclose(in);
    return MODIFY_NO_TEMP_FILE;
  }

  const target t{exponent, bit_min, bit_max};
  const bool rewrite = bit_min < new_bit_min && new_bit_min < bit_max;
  const unsigned int drop_start = rewrite ? UINT_MAX : find_drop_start(in, t);

  if (std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    in = std::fopen(work_file, "r");
    if (!in) {
      std::fclose(out);
      return MODIFY_NO_WORK_FILE;
    }
  }

  bool found = false;
  unsigned int number = 0;
  char text[WORK_LINE_MAX + 1];
  std::string raw;
  while (read_work_piece(in, text)) {
    ++number;
    work_line line;
    std::size_t tail = 0;
    const int code = parse_work_line(in, &line, &raw, &tail, text);
    if (!found && matches(code, line, t)) {
      found = true;
      if (rewrite) {
        const std::string s = rewritten(line, t, new_bit_min, raw, tail);
        std::fwrite(s.data(), 1, s.size(), out);
      }
      continue;
    }
    // Lines between the drop start and the match go with the removed assignment.
    if (code != WORK_LINE_OK && !found && number >= drop_start) continue;
    std::fwrite(raw.data(), 1, raw.size(), out);
  }
  // A read error would leave the copy short of the file's end: never put such a copy in place.
  const bool read_failed = std::ferror(in) != 0;
  std::fclose(in);

  if (read_failed) {
    std::fclose(out);
    return MODIFY_NO_WORK_FILE;
  }
  if (!found) {
    std::fclose(out);
    return MODIFY_NOT_FOUND;
  }
  if (!close_durably(out)) return MODIFY_NO_TEMP_FILE;
  if (std::rename(WORK_TEMP_FILE, work_file) != 0) return MODIFY_NO_REPLACE;
  return MODIFY_DONE;
}

int clear_assignment(const char *work_file, unsigned int exponent, int bit_min, int bit_max) {
  return modify_assignment(work_file, exponent, bit_min, bit_max, 0);
}
