// The line format of the work file and its parser, shared by the reader that picks the next
// assignment and by the rewrite that records finished work.
//
// A line is read in pieces of at most WORK_LINE_MAX bytes, up to and including its line end.
// A longer line is parsed from its first piece; the parser then consumes the rest of it, so
// every byte of the file ends up in exactly one parsed line and a copy made line by line is
// the file itself. Pieces carry their length: a NUL byte is part of a line like any other
// (such a line is invalid, but it is copied whole and never joins the next one).
//
// Besides the plain form, an assignment line may end in the factors the server already knows,
// as the assignment clients write them: Factor=<key>,<p>,<bit_min>,<bit_max>,"<f1>,<f2>,...".
// Such a list may take the line past one piece; the line is then read whole (code 0).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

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
  std::vector<std::string> known_factors; // decimal, from the quoted list; empty without one
};

struct work_piece {
  char text[WORK_LINE_MAX + 1]; // NUL-terminated after `length` bytes
  std::size_t length;
};

// Reads the next piece of the work file; false at the end.
bool read_work_piece(std::FILE *file, work_piece *piece);

// Parses `piece`, the piece just read from `file`. If it is the start of a too-long line, the
// rest of that physical line (up to and including the next control character) is read from
// `file` and discarded. `copy`, if given, receives the raw line as read: the piece plus any
// discarded rest, line end included. `tail`, if given, receives the position in that copy just
// after the digits of bit_max (set only for codes 0 and 2). Returns a WORK_LINE_* code.
// A UTF-8 byte-order mark before the line is skipped (an editor's mark at the start of the
// file); a line holding a NUL byte is invalid format.
int parse_work_line(std::FILE *file, work_line *line, std::string *copy, std::size_t *tail,
                    const work_piece &piece);

// The length of a UTF-8 byte-order mark at the start of `raw`: 3 or 0.
std::size_t byte_order_mark_length(const std::string &raw);
