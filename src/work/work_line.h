// The line format of the work file and its parser, shared by the reader that picks the next
// assignment and by the rewrite that records finished work.
//
// A line is read in pieces of at most WORK_LINE_MAX characters (fgets into a buffer of
// WORK_LINE_MAX + 1 bytes). A longer line is parsed from its first piece; the parser then
// consumes the rest of it, so every byte of the file ends up in exactly one parsed line and a
// copy made line by line is the file itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline constexpr int WORK_LINE_MAX = 100;

// Codes of parse_work_line; the rewrite shares the numbers.
enum : int {
  WORK_LINE_OK = 0,         // an assignment line; the record is filled
  WORK_LINE_TOO_LONG = 2,   // too long, but its first piece is a valid assignment line
  WORK_LINE_NOT_FACTOR = 3, // the first non-blank characters are not "Factor="
  WORK_LINE_BAD_FORMAT = 4, // nothing after "Factor=", wrong comma count, a number without digits
  WORK_LINE_BAD_DATA = 5,   // a number out of range, or bit_max not above bit_min
  WORK_LINE_BLANK = 6,
  WORK_LINE_COMMENT = 7,
};

struct work_line {
  unsigned int exponent;
  int bit_min;
  int bit_max;
  char assignment_key[WORK_LINE_MAX + 1]; // empty when the line has none
};

// Reads the next piece of the work file into `text` (WORK_LINE_MAX + 1 bytes); false at the end.
bool read_work_piece(std::FILE *file, char *text);

// Parses `text`, the piece just read from `file`. If it is the start of a too-long line, the
// rest of that physical line (up to and including the next control character) is read from
// `file` and discarded. `copy`, if given, receives the raw line as read: the piece plus any
// discarded rest, line end included. `tail`, if given, receives the position in that copy just
// after the digits of bit_max (set only for codes 0 and 2). Returns a WORK_LINE_* code.
int parse_work_line(std::FILE *file, work_line *line, std::string *copy, std::size_t *tail,
                    const char *text);
