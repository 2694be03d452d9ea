// The two lookup primitives on their own: what they report, what they leave untouched when
// nothing counts, the length limit of text values, and that every scan closes its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/ini_file.h"
#include "support/process.h"

namespace {

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    n++;
  return n;
}

struct int_case {
  const char *content;
  int want_rc;
  int want_value; // the untouched sentinel when nothing counts
};

constexpr int SENTINEL = -777;

const int_case INT_CASES[] = {
    {"Key=42\n", 0, 42},
    {"Key=-42\n", 0, -42},
    {"Key=+42\n", 0, 42},
    {"Key=\t 42x\n", 0, 42},
    {"Key=2147483647\n", 0, 2147483647},
    {"Key=-2147483648\n", 0, -2147483647 - 1},
    {"Key=- 42\n", 1, SENTINEL},
    {"Key=\n", 1, SENTINEL},
    {"Key=x42\n", 1, SENTINEL},
    {"Key 42\n", 1, SENTINEL},
    {"KeyX=42\n", 1, SENTINEL},
    {"Ke=42\n", 1, SENTINEL},
    {"", 1, SENTINEL},
    {"Key=abc\nKey=5\nKey=6\n", 0, 5},
    {"Key=5", 0, 5}, // last line without line end
};

TEST(ReadIniInt, ReportsAndStores) {
  testsupport::temp_dir dir;
  for (const int_case &c : INT_CASES) {
    SCOPED_TRACE(c.content);
    dir.write("t.ini", c.content);
    int value = SENTINEL;
    EXPECT_EQ(read_ini_int("Key", &value, std::fopen(dir.file("t.ini").c_str(), "r")) != 0,
              c.want_rc != 0);
    EXPECT_EQ(value, c.want_value);
  }
}

TEST(ReadIniInt, FailedOpenReadsAsMissingKey) {
  int value = SENTINEL;
  EXPECT_NE(read_ini_int("Key", &value, nullptr), 0);
  EXPECT_EQ(value, SENTINEL);
}

TEST(ReadIniString, ReportsAndStores) {
  testsupport::temp_dir dir;
  const std::string name = dir.file("t.ini");
  char out[16];

  std::snprintf(out, sizeof out, "untouched");
  EXPECT_NE(read_ini_string(name.c_str(), "Key", out, sizeof out), 0); // no file
  EXPECT_STREQ(out, "untouched");

  dir.write("t.ini", "Other=1\nKey =x\n");
  EXPECT_NE(read_ini_string(name.c_str(), "Key", out, sizeof out), 0); // no line of the key
  EXPECT_STREQ(out, "untouched");

  dir.write("t.ini", "Key=\r\nKey=\n");
  EXPECT_NE(read_ini_string(name.c_str(), "Key", out, sizeof out), 0); // only empty values
  EXPECT_STREQ(out, "");

  dir.write("t.ini", "Key=\nKey=a\rb c\r\nKey=later\n");
  EXPECT_EQ(read_ini_string(name.c_str(), "Key", out, sizeof out), 0); // inner \r kept
  EXPECT_STREQ(out, "a\rb c");

  dir.write("t.ini", "Key=abcdefgh\n");
  EXPECT_EQ(read_ini_string(name.c_str(), "Key", out, 6), 0); // max_length - 1 characters
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(read_ini_string(name.c_str(), "Key", out, 9), 0); // the line end is not counted
  EXPECT_STREQ(out, "abcdefgh");
}

TEST(IniLookups, EveryScanClosesItsFile) {
  testsupport::temp_dir dir;
  dir.write("t.ini", "Key=1\nText=abc\n");
  const std::string name = dir.file("t.ini");
  const size_t before = open_descriptors();
  int value;
  char text[8];
  read_ini_int("Key", &value, std::fopen(name.c_str(), "r"));     // found
  read_ini_int("Missing", &value, std::fopen(name.c_str(), "r")); // not found
  read_ini_string(name.c_str(), "Text", text, sizeof text);
  read_ini_string(name.c_str(), "Missing", text, sizeof text);
  EXPECT_EQ(open_descriptors(), before);
}

} // namespace
