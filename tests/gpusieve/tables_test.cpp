// The layout of pinfo and rowinfo, decoded from the description of the record forms with none
// of the builder's code: for each row the offset of its record in band order, its first prime,
// group size and mask; every column back to its prime and reciprocal (packed rows through
// their sub-group's base row); the pair area; the untouched words. And the "Bad compress"
// warning: never for an allowed setting, printed with its values for a table that needs it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gpusieve/layout.h"
#include "gpusieve/tables.h"
#include "gs_primes.h"
#include "params.h"
#include "support/capture.h"

namespace {

constexpr unsigned int kUnwritten = 0xa5a5a5a5u;

// ceil(2^32/p) and floor(2^32/p - 1/2) = floor((2^33 - p) / 2p), exactly.
unsigned int recip_ceil(unsigned int p) {
  return static_cast<unsigned int>(((1ull << 32) + p - 1) / p);
}
unsigned int recip_round(unsigned int p) {
  return static_cast<unsigned int>(((1ull << 33) - p) / (2ull * p));
}

struct built {
  std::vector<unsigned int> pinfo, rowinfo;
  size_t used = 0;
  std::string printed;
};

built build(const std::vector<unsigned int> &primes, unsigned int rows) {
  const int count = 54 + 256 * static_cast<int>(rows);
  built b;
  // A guard area behind both buffers shows writes past their sizes.
  b.pinfo.assign(gpu_sieve_pinfo_words(count) + 1024, kUnwritten);
  b.rowinfo.assign(gpu_sieve_rowinfo_words(count) + 1024, kUnwritten);
  testsupport::stdout_capture cap;
  b.used = gpu_sieve_build_tables(primes.data(), rows, b.pinfo.data(), b.rowinfo.data());
  b.printed = cap.finish();
  return b;
}

// One row as the layout describes it.
struct row_shape {
  unsigned int offset_words, first, count, mask;
  int kind;          // 0 short record, 1 full record, 2 packed row
  int shift;         // packed: field shift
  bool float_recip;  // reciprocal form
  unsigned int base; // packed: prime index of the same column's base, for column 0
};

std::vector<row_shape> expected_rows(unsigned int rows) {
  std::vector<row_shape> out;
  unsigned int off = 256, f = 54;
  for (unsigned int r = 0; r < rows && r < 25; ++r, off += 512, f += 256) {
    out.push_back({off, f, 1, 0xffff0000u, 0, 0, false, 0});
  }
  if (rows >= 26) {
    out.push_back({off, f, 1, 0, 1, 0, false, 0});
    off += 768;
    f += 256;
  }
  struct band {
    unsigned int head, end, sub, mask;
    int shift;
    bool fl;
  };
  const band bands[] = {{26, 48, 3, 0xfffc0000u, 18, false},
                        {48, 317, 4, 0xfff00000u, 20, true},
                        {317, 100000, 4, 0xff000000u, 24, true}};
  for (const band &b : bands) {
    if (rows <= b.head) continue;
    const unsigned int g = (rows < b.end ? rows : b.end) - b.head;
    out.push_back({off, f, g, 0, 1, 0, b.fl, 0});
    off += 768;
    for (unsigned int j = 1; j < g; ++j, off += 256) {
      const unsigned int sub_first = 1 + (j - 1) / b.sub * b.sub;
      out.push_back({off, f + j, g, b.mask, 2, b.shift, b.fl, f + sub_first - 1});
    }
    f += 256 * g;
  }
  return out;
}

void check_layout(const std::vector<unsigned int> &primes, unsigned int rows) {
  SCOPED_TRACE("rows " + std::to_string(rows));
  const built b = build(primes, rows);
  EXPECT_EQ(b.printed, "");
  const std::vector<row_shape> shape = expected_rows(rows);
  ASSERT_EQ(shape.size(), rows);
  const unsigned int *ri = b.rowinfo.data();
  const unsigned int *pi = b.pinfo.data();
  const unsigned int count = 54 + 256 * rows;

  unsigned int end = 256;
  for (unsigned int r = 0; r < rows; ++r) {
    const row_shape &s = shape[r];
    ASSERT_EQ(ri[r], 4 * s.offset_words) << "row " << r;
    ASSERT_EQ(ri[4224 + r], s.first) << "row " << r;
    ASSERT_EQ(ri[8448 + r], s.count) << "row " << r;
    ASSERT_EQ(ri[12672 + r], s.mask) << "row " << r;
    const unsigned int *rec = pi + s.offset_words;
    for (unsigned int col = 0; col < 256; ++col) {
      const unsigned int p = primes[s.first + col * s.count];
      const unsigned int recip = s.float_recip ? recip_round(p) : recip_ceil(p);
      unsigned int got_p = 0, got_r = 0;
      ASSERT_EQ(rec[col] & ~s.mask, 0u) << "bit-to-clear field not free, row " << r;
      if (s.kind == 0) {
        got_p = rec[col] >> 16;
        got_r = rec[256 + col];
      } else if (s.kind == 1) {
        got_p = rec[512 + col];
        got_r = rec[256 + col];
      } else {
        const unsigned int base = primes[s.base + col * s.count];
        const unsigned int code = rec[col] >> s.shift;
        const unsigned int base_r = s.float_recip ? recip_round(base) : recip_ceil(base);
        got_p = base + 2 * (code & 127u);
        got_r = base_r - (code >> 7);
      }
      ASSERT_EQ(got_p, p) << "row " << r << " col " << col;
      ASSERT_EQ(got_r, recip) << "row " << r << " col " << col;
    }
    end = s.offset_words + (s.kind == 0 ? 512 : s.kind == 1 ? 768 : 256);
  }
  EXPECT_EQ(b.used, end);
  EXPECT_LE(b.used, gpu_sieve_pinfo_words(static_cast<int>(count)));
  for (unsigned int w = 0; w < 256; ++w)
    ASSERT_EQ(pi[w], kUnwritten) << "reserved word " << w;
  for (size_t w = b.used; w < b.pinfo.size(); ++w)
    ASSERT_EQ(pi[w], kUnwritten) << "word " << w;

  for (unsigned int r = rows; r < 4224; ++r) {
    ASSERT_EQ(ri[r], kUnwritten);
    ASSERT_EQ(ri[4224 + r], kUnwritten);
    ASSERT_EQ(ri[8448 + r], kUnwritten);
    ASSERT_EQ(ri[12672 + r], kUnwritten);
  }
#ifdef MORE_CLASSES
  const unsigned int first_sieving = 5;
#else
  const unsigned int first_sieving = 4;
#endif
  for (unsigned int i = 0; i < count; ++i) {
    const unsigned int want = i < first_sieving ? kUnwritten : primes[i];
    ASSERT_EQ(ri[16896 + 2 * i], want) << "prime " << i;
    ASSERT_EQ(ri[16897 + 2 * i], kUnwritten) << "prime " << i;
  }
  for (size_t w = 16896 + 2 * count; w < b.rowinfo.size(); ++w)
    ASSERT_EQ(ri[w], kUnwritten);
}

TEST(GpuSieveTables, EveryRecordDecodesToItsPrimeAndReciprocal) {
  const std::vector<unsigned int> &primes = gs_primes::all();
  // Band edges, and the largest allowed setting.
  for (unsigned int rows : {0u, 1u, 4u, 25u, 27u, 30u, 48u, 49u, 53u, 317u, 318u, 322u, 4202u}) {
    check_layout(primes, rows);
  }
}

TEST(GpuSieveTables, NoBadCompressForAnyAllowedSetting) {
  const std::vector<unsigned int> &primes = gs_primes::all();
  // Every row count the adjustment can give for GPUSievePrimes 0 ... 1075000.
  std::vector<unsigned int> settings;
  for (int v = 0;; v += 256) {
    if (v > 1075000) v = 1075000;
    unsigned int rows;
    gpu_sieve_adjust_primes(v, &rows);
    if (settings.empty() || settings.back() != rows) settings.push_back(rows);
    if (v == 1075000) break;
  }
  ASSERT_EQ(settings.back(), 4202u);
  // About a thousand tables of up to a million primes: spread over a few threads.
  testsupport::stdout_capture cap;
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      std::vector<unsigned int> pinfo(gpu_sieve_pinfo_words(1075766));
      std::vector<unsigned int> rowinfo(gpu_sieve_rowinfo_words(1075766));
      for (size_t i; (i = next++) < settings.size();) {
        gpu_sieve_build_tables(primes.data(), settings[i], pinfo.data(), rowinfo.data());
      }
    });
  }
  for (auto &w : workers)
    w.join();
  EXPECT_EQ(cap.finish(), "");
}

TEST(GpuSieveTables, BadCompressIsReportedAndTheTableStillBuilt) {
  // Band 3 with 30 rows: a group of 4 from prime index 6710, column stride 4. Widen the gap
  // between the head's column 0 and the first packed row's column 0.
  std::vector<unsigned int> primes(gs_primes::all().begin(),
                                   gs_primes::all().begin() + 54 + 256 * 30);
  const unsigned int base = primes[6710];
  const unsigned int p = base + 300;
  primes[6711] = p;
  const built b = build(primes, 30);
  const unsigned int dr = 0xFFFFFFFFu / base - 0xFFFFFFFFu / p;
  EXPECT_EQ(b.printed,
            "Bad compress: " + std::to_string(p) + ", 150, " + std::to_string(dr) + "\n");
  // The word is stored as computed, the excess of dp running into the dr field.
  const unsigned int row27 = b.rowinfo[27] / 4;
  EXPECT_EQ(b.pinfo[row27], ((dr << 7) + 150u) << 18);
  EXPECT_EQ(b.rowinfo[29], b.rowinfo[27] + 2 * 1024);
}

} // namespace
