// The two lookup primitives of the configuration file. A setting is a line that starts in
// the first column with its key (case-sensitive) directly followed by "="; every other line
// is ignored. The first line of a key that yields a value wins. Lines are read in pieces of
// bounded length, and a longer line is looked at piece by piece, each piece as if it were a
// line of its own. A UTF-8 byte-order mark at the start of a line (an editor's mark at the
// start of the file) is skipped.
#pragma once

#include <cstdio>

// Longest piece read at a time, in characters (line end included), for integer and for
// text keys.
inline constexpr int INI_INT_PIECE = 99;
inline constexpr int INI_STRING_PIECE = 249;

// Where a lookup met its key: the numbers (from 1) of the first two lines of the key and of
// the line whose value was taken; 0 for none. A lookup given one reads the whole file.
struct ini_key_lines {
  unsigned first = 0;
  unsigned second = 0;
  unsigned used = 0;
};

// Scans `file`, opened for reading by the caller, for a line "key=<integer>", and closes
// it. The integer is a signed decimal number after optional leading blanks; anything after
// its digits is ignored, and values beyond the int range are clamped to INT_MIN / INT_MAX.
// A line whose value does not start with a number does not count. Returns 0 and stores the
// number when a line counted; otherwise returns 1 and leaves *value unchanged. A null
// `file` (a failed open) reads as a file without the key.
int read_ini_int(const char *key, int *value, FILE *file, ini_key_lines *lines = nullptr);

// Opens `file_name` and looks for a line "key=<text>": the text is the rest of the line
// without its line end ("\n" or "\r\n"), blanks kept, cut to max_length - 1 characters and
// stored in `out` with a terminating zero (max_length >= 1). An empty value does not count
// and the search goes on. Returns 0 when a non-empty value was stored, 1 when the file
// cannot be opened or no line counts; `out` is then empty if an empty value was seen and
// unchanged otherwise.
int read_ini_string(const char *file_name, const char *key, char *out, int max_length,
                    ini_key_lines *lines = nullptr);
