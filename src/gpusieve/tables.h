// Host side of the GPU sieve tables: the accepted prime counts and the building of pinfo and
// rowinfo (layouts in layout.h). Pure functions on host memory, so that the layout can be
// checked without a device.
#pragma once

#include <cstddef>

// The count of sieving-table primes the tables are built for: `configured` rounded down to
// 54 + 256 * rows (54 for anything below), then up to the next row count the band layout
// accepts. Stores the row count in *rows.
int gpu_sieve_adjust_primes(int configured, unsigned int *rows);

// Host buffer sizes for a table of `primes` = 54 + 256 * rows primes, in 32-bit words.
// pinfo: 12 bytes per prime, and never less than its 256 reserved words.
size_t gpu_sieve_pinfo_words(int primes);
size_t gpu_sieve_rowinfo_words(int primes);

// Reciprocal forms of the records: ceil(2^32/p) for odd p, and floor(2^32/p - 0.5).
unsigned int gpu_sieve_recip_int(unsigned int p);
unsigned int gpu_sieve_recip_float(unsigned int p);

// Fills the row records of pinfo (from word 256 on) and the row entries and prime words of
// rowinfo for `rows` rows of `primes` (54 + 256 * rows ascending primes from 2). Prints
// "Bad compress" for a packed word whose deltas do not fit. Returns the used length of pinfo
// in words, the reserved words included. pinfo words 0 ... 255 are left as they are.
size_t gpu_sieve_build_tables(const unsigned int *primes, unsigned int rows, unsigned int *pinfo,
                              unsigned int *rowinfo);
