// The shape of the GPU sieve's two device tables, shared by the host code that builds them and
// the kernels that read them.
//
// rowinfo (32-bit words): four arrays of GPU_SIEVE_MAX_ROWS entries (byte offset of each
// row's record in pinfo, index of the prime in its column 0, rows of its group, mask of the
// bits the host filled), then one pair per prime index i: the prime at PAIRS + 2i and its
// per-exponent value at PAIRS + 2i + 1.
//
// pinfo (32-bit words): words 0 ... 255 hold the per-pass bits to clear of the primes below
// 256, row records follow from word 256 on in five bands. A row is one 256-thread block, one
// prime per column; the records shrink as the primes grow (see gpu_sieve_band below).
#pragma once

#include "gpu/device.h"
#include "params.h"

// Entries 0 ... 53 of the prime table (2 ... 251) have no row.
#define GPU_SIEVE_SMALL_PRIMES 54
// Rows are bounded by the rowinfo arrays; the largest allowed setting needs 4202.
#define GPU_SIEVE_MAX_ROWS 4224

namespace gpusieve {

inline constexpr unsigned int ROW_PRIMES = 256;     // primes per row, threads per block
inline constexpr unsigned int SEGMENT_BITS = 65536; // bits one SegSieve block sieves
inline constexpr unsigned int SEGMENT_WORDS = 2048; // the segment's 32-bit words (8 KiB)
inline constexpr unsigned int RESERVED_WORDS = 256; // pinfo words before the first record

inline constexpr unsigned int ROW_OFFSET = 0;
inline constexpr unsigned int ROW_FIRST = GPU_SIEVE_MAX_ROWS;
inline constexpr unsigned int ROW_COUNT = 2 * GPU_SIEVE_MAX_ROWS;
inline constexpr unsigned int ROW_MASK = 3 * GPU_SIEVE_MAX_ROWS;
inline constexpr unsigned int PAIRS = 4 * GPU_SIEVE_MAX_ROWS;

// The first prime index that is sieved: 2 never divides a candidate, and the class filter has
// removed the classes in which a prime of CLASS_MODULUS would.
// Index 0 is 2, then come the SIEVE_CLASS_PRIMES odd primes of the modulus: 13 with 4620
// classes, 11 with 420.
inline constexpr unsigned int FIRST_SIEVING_INDEX = 1 + SIEVE_CLASS_PRIMES;
// Index of prime 11 in the prime table: the small primes' per-pass words in pinfo are
// counted from it (word i for prime index 4 + i).
inline constexpr unsigned int SMALL_WORD_BASE = 4;

// Record sizes in words.
inline constexpr unsigned int SHORT_RECORD = 512; // p << 16 | bit, reciprocal
inline constexpr unsigned int FULL_RECORD = 768;  // bit, reciprocal, prime
inline constexpr unsigned int PACKED_ROW = 256;   // delta code << shift | bit

// Band 1: rows 0 ... 24, one short record each. Band 2: row 25, one full record.
inline constexpr unsigned int BAND1_ROWS = 25;
inline constexpr unsigned int BAND2_ROW = 25;

// Bands 3 to 5: one group each, a head row with a full record and packed rows after it.
struct gpu_sieve_band {
  unsigned int first_row; // the head row
  unsigned int end_row;   // one past the band's last possible row (0: open ended)
  unsigned int shift;     // packed word: ((dr << 7) + dp) << shift | bit
  unsigned int dr_limit;  // largest reciprocal delta the field holds
  unsigned int sub_rows;  // rows per sub-group sharing one base row
  unsigned int mask;      // row mask of the packed rows
  bool float_recip;       // reciprocal floor(2^32/p - 0.5) instead of ceil(2^32/p)
};

inline constexpr gpu_sieve_band BAND3 = {26, 48, 18, 127, 3, 0xfffc0000u, false};
inline constexpr gpu_sieve_band BAND4 = {48, 317, 20, 31, 4, 0xfff00000u, true};
inline constexpr gpu_sieve_band BAND5 = {317, 0, 24, 1, 4, 0xff000000u, true};

// Rows of the group of the band with head row first_row and end end_row (0: open ended) in a
// table of `rows` rows; 0 when the band is empty. Scalar arguments so that device code can pass
// the members of the constants above.
__host__ __device__ inline constexpr unsigned int
band_rows(unsigned int first_row, unsigned int end_row, unsigned int rows) {
  if (rows <= first_row) return 0;
  return ((end_row != 0 && rows > end_row) ? end_row : rows) - first_row;
}

// Band N (3, 4 or 5) as a type, so that a band's constants can be template arguments inside a
// generic lambda.
template <int N> struct band_tag {
  static constexpr gpu_sieve_band value = N == 3 ? BAND3 : N == 4 ? BAND4 : BAND5;
};

// Bands 3 to 5 of a table of `rows` rows in table order from their first record rec on:
// group(band_tag<N>{}, rec, g) sieves the band's group of g rows and returns the record after
// it.
template <class Group>
__device__ __forceinline__ void sieve_bands(const unsigned int *rec, unsigned int rows,
                                            Group group) {
  const auto rows_of = [rows](auto band) {
    constexpr gpu_sieve_band b = decltype(band)::value;
    return band_rows(b.first_row, b.end_row, rows);
  };
  rec = group(band_tag<3>{}, rec, rows_of(band_tag<3>{}));
  rec = group(band_tag<4>{}, rec, rows_of(band_tag<4>{}));
  group(band_tag<5>{}, rec, rows_of(band_tag<5>{}));
}

} // namespace gpusieve
