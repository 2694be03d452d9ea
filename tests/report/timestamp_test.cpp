// Time stamp lines: the fixed 24-character layout, checked against literals and against the
// C library's asctime, and the line write_timestamp puts into an open file.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "report/results.h"

namespace {

std::tm make_tm(int year, int mon, int mday, int wday, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

std::string stamp(const std::tm &t) {
  char out[25];
  format_timestamp(t, out);
  return out;
}

TEST(Timestamp, FixedLayout) {
  struct stamp_case {
    std::tm t;
    const char *expected;
  };
  const stamp_case cases[] = {
      {make_tm(1993, 5, 30, 3, 21, 49, 8), "Wed Jun 30 21:49:08 1993"},
      {make_tm(2024, 2, 5, 2, 9, 7, 3), "Tue Mar  5 09:07:03 2024"}, // day right-aligned
      {make_tm(2000, 0, 1, 6, 0, 0, 0), "Sat Jan  1 00:00:00 2000"},
      {make_tm(2038, 11, 31, 5, 23, 59, 59), "Fri Dec 31 23:59:59 2038"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(stamp(c.t), c.expected);
}

TEST(Timestamp, AgreesWithAsctime) {
  std::mt19937 rng(99);
  for (int i = 0; i < 1000; i++) {
    const std::time_t when = static_cast<std::time_t>(rng() % 2000000000u);
    std::tm t{};
    localtime_r(&when, &t);
    char expected[64];
    asctime_r(&t, expected);
    ASSERT_EQ(stamp(t) + "\n", expected) << when;
  }
}

TEST(Timestamp, WritesTheCurrentLocalTimeInBrackets) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::time_t before = std::time(nullptr);
  write_timestamp(f);
  const std::time_t after = std::time(nullptr);
  std::rewind(f);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::fgetc(f), EOF); // exactly one line
  std::fclose(f);

  bool matched = false;
  for (std::time_t t = before; t <= after; t++) {
    std::tm local{};
    localtime_r(&t, &local);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
    // (-Wrestrict): silenced for this statement only.
    matched = matched || std::string(line) == "[" + stamp(local) + "]\n";
#pragma GCC diagnostic pop
  }
  EXPECT_TRUE(matched) << line;
}

} // namespace
