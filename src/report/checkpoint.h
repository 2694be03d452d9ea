// Per-exponent checkpoint files: one check-summed line that records the last finished class
// of a range and the factors found so far, so that an interrupted range resumes after it.
//
// File "M<exponent>.ckp" in the current directory, content (no line end)
//   "M<exponent> <bit_min> <bit_max> <CLASS_MODULUS> <PROGRAM_VERSION>: <class> <factors> <CRC>"
// where CRC is checkpoint_crc of everything before the last blank, as 8 upper-case hex digits.
#pragma once

#include <cstddef>

// Enough for "M4294967295.ckp" and the temporary name beside it.
#define CHECKPOINT_NAME_SIZE 32

// The checkpoint file name of an exponent, "M%u.ckp".
void checkpoint_name(unsigned int exponent, char *out, size_t size);

// The name the writer uses for the new file before it replaces the checkpoint, "M%u.ckp.tmp".
void checkpoint_temp_name(unsigned int exponent, char *out, size_t size);

// CRC-32 over `length` bytes: polynomial 04C11DB7, initial value 0, most significant bit of
// each byte first, no reflection, no final inversion ("123456789" gives 89A1897F).
unsigned int checkpoint_crc(const char *data, size_t length);

// Records class `last_class` finished with `factors` factors so far for the range
// bit_min..bit_max of `exponent`. The new line is written to the temporary name, flushed to
// disk and renamed over the checkpoint, so a crash at any moment leaves either the old or the
// new checkpoint, never a torn one. On any failure the old checkpoint stays as it was and a
// warning is printed.
void save_checkpoint(unsigned int exponent, int bit_min, int bit_max, int last_class, int factors);

// 1 when the checkpoint of `exponent` is a valid checkpoint of exactly this range, class
// count and version, with *last_class and *factors set from it; 0 otherwise, with the outputs
// at -1 and 0. Prints nothing.
int load_checkpoint(unsigned int exponent, int bit_min, int bit_max, int *last_class, int *factors);

// Deletes the checkpoint of `exponent`; warns unless it is deleted or was not there. A
// temporary file left beside it by an interrupted write is deleted silently.
void remove_checkpoint(unsigned int exponent);
