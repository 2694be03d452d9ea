// The GPU sieve's accepted prime counts and the building of its row records: band 1 short
// records, band 2 one full record, bands 3 to 5 one group each of a full head record and
// packed rows that store each prime as a difference to the prime of the same column in the
// row before its sub-group.
#include "gpusieve/tables.h"

#include <cmath>
#include <cstdio>

#include "gpusieve/layout.h"

namespace {

bool rows_accepted(unsigned int rows) {
  const auto min = [](unsigned int a, unsigned int b) { return a < b ? a : b; };
  if (rows > 1 && (min(rows, 25) - 1) % 3 != 0) return false;
  if (rows == 26) return false;
  if (rows > 26 && (min(rows, 48) - 26) % 3 != 1) return false;
  if (rows > 48 && min(rows, 317) % 4 != 1) return false;
  if (rows > 317 && (rows - 317) % 4 != 1) return false;
  return true;
}

struct builder {
  const unsigned int *primes;
  unsigned int *pinfo;
  unsigned int *rowinfo;
  unsigned int cursor = gpusieve::RESERVED_WORDS; // next record, in words
  unsigned int first = GPU_SIEVE_SMALL_PRIMES;    // prime index of the next row's column 0

  void row_entry(unsigned int r, unsigned int row_first, unsigned int count, unsigned int mask) {
    rowinfo[gpusieve::ROW_OFFSET + r] = cursor * 4;
    rowinfo[gpusieve::ROW_FIRST + r] = row_first;
    rowinfo[gpusieve::ROW_COUNT + r] = count;
    rowinfo[gpusieve::ROW_MASK + r] = mask;
  }

  void short_row(unsigned int r) {
    row_entry(r, first, 1, 0xffff0000u);
    for (unsigned int col = 0; col < gpusieve::ROW_PRIMES; ++col) {
      const unsigned int p = primes[first + col];
      pinfo[cursor + col] = p << 16;
      pinfo[cursor + 256 + col] = gpu_sieve_recip_int(p);
    }
    cursor += gpusieve::SHORT_RECORD;
    first += gpusieve::ROW_PRIMES;
  }

  // Full record of the primes first + col * stride.
  void full_record(unsigned int stride, bool float_recip) {
    for (unsigned int col = 0; col < gpusieve::ROW_PRIMES; ++col) {
      const unsigned int p = primes[first + col * stride];
      pinfo[cursor + col] = 0;
      pinfo[cursor + 256 + col] = float_recip ? gpu_sieve_recip_float(p) : gpu_sieve_recip_int(p);
      pinfo[cursor + 512 + col] = p;
    }
    cursor += gpusieve::FULL_RECORD;
  }

  unsigned int recip(unsigned int p, bool float_recip) const {
    return float_recip ? gpu_sieve_recip_float(p) : gpu_sieve_recip_int(p);
  }

  void group(const gpusieve::gpu_sieve_band &band, unsigned int rows) {
    const unsigned int g = gpusieve::band_rows(band.first_row, band.end_row, rows);
    if (g == 0) return;
    row_entry(band.first_row, first, g, 0);
    full_record(g, band.float_recip);
    // Per column: the base of the current sub-group and the row before (the next base).
    unsigned int base_p[gpusieve::ROW_PRIMES], base_r[gpusieve::ROW_PRIMES];
    unsigned int last_p[gpusieve::ROW_PRIMES], last_r[gpusieve::ROW_PRIMES];
    for (unsigned int col = 0; col < gpusieve::ROW_PRIMES; ++col) {
      last_p[col] = primes[first + col * g];
      last_r[col] = recip(last_p[col], band.float_recip);
    }
    for (unsigned int j = 1; j < g; ++j) {
      row_entry(band.first_row + j, first + j, g, band.mask);
      // Sub-groups are rows 1 ... sub_rows, then the next sub_rows rows, ...; each one's base
      // is the row just before it.
      if ((j - 1) % band.sub_rows == 0) {
        for (unsigned int col = 0; col < gpusieve::ROW_PRIMES; ++col) {
          base_p[col] = last_p[col];
          base_r[col] = last_r[col];
        }
      }
      for (unsigned int col = 0; col < gpusieve::ROW_PRIMES; ++col) {
        const unsigned int p = primes[first + j + col * g];
        const unsigned int r = recip(p, band.float_recip);
        const unsigned int dp = (p - base_p[col]) / 2;
        // In band 3 this is the difference of 0xFFFFFFFF / p, the +1 of both forms cancelling.
        const unsigned int dr = base_r[col] - r;
        if (dp > 127 || dr > band.dr_limit) {
          std::printf("Bad compress: %d, %d, %d\n", static_cast<int>(p), static_cast<int>(dp),
                      static_cast<int>(dr));
        }
        pinfo[cursor + col] = ((dr << 7) + dp) << band.shift;
        last_p[col] = p;
        last_r[col] = r;
      }
      cursor += gpusieve::PACKED_ROW;
    }
    first += gpusieve::ROW_PRIMES * g;
  }
};

} // namespace

int gpu_sieve_adjust_primes(int configured, unsigned int *rows) {
  unsigned int v = configured < GPU_SIEVE_SMALL_PRIMES
                       ? GPU_SIEVE_SMALL_PRIMES
                       : GPU_SIEVE_SMALL_PRIMES +
                             (static_cast<unsigned int>(configured) - GPU_SIEVE_SMALL_PRIMES) /
                                 gpusieve::ROW_PRIMES * gpusieve::ROW_PRIMES;
  while (!rows_accepted((v - GPU_SIEVE_SMALL_PRIMES) / gpusieve::ROW_PRIMES))
    v += gpusieve::ROW_PRIMES;
  *rows = (v - GPU_SIEVE_SMALL_PRIMES) / gpusieve::ROW_PRIMES;
  return static_cast<int>(v);
}

size_t gpu_sieve_pinfo_words(int primes) {
  // 12 bytes per prime hold every record layout once there is a row; a table without rows
  // still needs the reserved words that CalcBitToClear fills.
  const size_t words = 3 * static_cast<size_t>(primes);
  return words < gpusieve::RESERVED_WORDS ? gpusieve::RESERVED_WORDS : words;
}

size_t gpu_sieve_rowinfo_words(int primes) {
  return gpusieve::PAIRS + 2 * static_cast<size_t>(primes);
}

unsigned int gpu_sieve_recip_int(unsigned int p) {
  return 0xFFFFFFFFu / p + 1;
}

unsigned int gpu_sieve_recip_float(unsigned int p) {
  return static_cast<unsigned int>(std::floor(4294967296.0 / p - 0.5));
}

size_t gpu_sieve_build_tables(const unsigned int *primes, unsigned int rows, unsigned int *pinfo,
                              unsigned int *rowinfo) {
  builder b{primes, pinfo, rowinfo};
  const unsigned int short_rows = rows < gpusieve::BAND1_ROWS ? rows : gpusieve::BAND1_ROWS;
  for (unsigned int r = 0; r < short_rows; ++r)
    b.short_row(r);
  if (rows > gpusieve::BAND2_ROW) {
    b.row_entry(gpusieve::BAND2_ROW, b.first, 1, 0);
    b.full_record(1, false);
    b.first += gpusieve::ROW_PRIMES;
  }
  b.group(gpusieve::BAND3, rows);
  b.group(gpusieve::BAND4, rows);
  b.group(gpusieve::BAND5, rows);

  const unsigned int primes_count = GPU_SIEVE_SMALL_PRIMES + gpusieve::ROW_PRIMES * rows;
  for (unsigned int i = gpusieve::FIRST_SIEVING_INDEX; i < primes_count; ++i) {
    rowinfo[gpusieve::PAIRS + 2 * i] = primes[i];
  }
  return b.cursor;
}
