// Per-exponent checkpoint files: one check-summed line that records the last finished class
// of a range, the factors found so far and the time spent, so that an interrupted range
// resumes after it with its factors and its clock.
//
// File "M<exponent>.ckp" in the current directory, content (no line end)
//   "M<exponent> <bit_min> <bit_max> <CLASS_MODULUS> <PROGRAM_VERSION>: <class> <count>
//    <factors> <milliseconds> <CRC>"
// (one line), where <factors> is the decimal factors joined by commas or "0" when there are
// none, <milliseconds> the time spent on the range so far, and CRC is checkpoint_crc of
// everything before the last blank, as 8 upper-case hex digits. The five fields after the
// colon are what the assignment clients read to report our progress. The reader also accepts
// the older form with only "<class> <count> <CRC>" after the colon.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Enough for "M4294967295.ckp" and the temporary name beside it.
#define CHECKPOINT_NAME_SIZE 32

// What a checkpoint records of a range.
struct checkpoint_state {
  int last_class = -1;               // the class finished last
  int factor_count = 0;              // factors found so far
  std::vector<std::string> factors;  // their decimal text; empty in the older form
  unsigned long long elapsed_ms = 0; // time spent on the range so far; 0 in the older form
};

// The checkpoint file name of an exponent, "M%u.ckp".
void checkpoint_name(unsigned int exponent, char *out, size_t size);

// The name the writer uses for the new file before it replaces the checkpoint, "M%u.ckp.tmp".
void checkpoint_temp_name(unsigned int exponent, char *out, size_t size);

// CRC-32 over `length` bytes: polynomial 04C11DB7, initial value 0, most significant bit of
// each byte first, no reflection, no final inversion ("123456789" gives 89A1897F).
unsigned int checkpoint_crc(const char *data, size_t length);

// Records `state` for the range bit_min..bit_max of `exponent`. The new line is written to the
// temporary name, flushed to disk and renamed over the checkpoint, so a crash at any moment
// leaves either the old or the new checkpoint, never a torn one. On any failure the old
// checkpoint stays as it was and a warning is printed.
void save_checkpoint(unsigned int exponent, int bit_min, int bit_max,
                     const checkpoint_state &state);

// 1 when the checkpoint of `exponent` is a valid checkpoint of exactly this range, class
// count and version, with *state set from it; 0 otherwise, with *state at its defaults. A
// checkpoint whose factor list does not match its count, or holds a number that does not
// divide M(exponent), is refused. Prints nothing.
int load_checkpoint(unsigned int exponent, int bit_min, int bit_max, checkpoint_state *state);

// A checkpoint of `exponent` that load_checkpoint refused (another build's class count,
// another range, a damaged line) is renamed to "M<exponent>.ckp.refused", replacing an older
// one, so that the first save of this run does not destroy another run's progress; one line
// says so. Nothing happens when there is no checkpoint file.
void keep_refused_checkpoint(unsigned int exponent);

// Ends the range's checkpoint warnings: a failed write warns once per range, and here the
// count of the repeats that were not shown is printed (nothing when there were none).
void end_checkpoint_warnings();

// Deletes the temporary files "M<exponent>.ckp.tmp" that a write cut short by a crash or a power
// cut left in the current directory (regular files of exactly that name only). At start-up.
void remove_stale_checkpoint_temps();

// Deletes the checkpoint of `exponent`; warns unless it is deleted or was not there. A
// temporary file left beside it by an interrupted write is deleted silently.
void remove_checkpoint(unsigned int exponent);

// True when the decimal number `factor` (at most 38 digits, no leading zero) divides
// 2^exponent - 1, by the host's factor check (arith/factor_check.h).
bool divides_mersenne_number(const std::string &factor, unsigned int exponent);
