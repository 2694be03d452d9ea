// The progress line: every placeholder with the boundaries of its formats, the line ends of
// each mode, the header's return, templates longer than the print threshold, and the date
// and time. Expected texts are literals; figures that depend on the class count are built
// from ACTIVE_CLASSES so that both builds share the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "state/mystuff.h"
#include "params.h"
#include "report/progress.h"
#include "support/capture.h"

namespace {

void set_text(char *field, size_t size, const std::string &s) {
  std::snprintf(field, size, "%s", s.c_str());
}

std::tm march_fifth() {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 30;
  t.tm_wday = 2;
  return t;
}

class Progress : public ::testing::Test {
protected:
  mystuff_t m;

  void SetUp() override {
    mystuff_init(&m);
    set_text(m.progress_header, sizeof m.progress_header,
             "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait");
    set_text(m.progress_format, sizeof m.progress_format,
             "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%");
    m.run_mode = 0;
    m.print_mode = 0;
    m.exponent = 66362159;
    m.bit_min = 64;
    m.stage_bit_max = 65;
    m.current_class = 123;
    m.classes_done = ACTIVE_CLASSES / 2;
    m.class_grids = 10;
    m.threads_per_grid = 1048576;
    m.class_time_ms = 200;
    m.cpu_wait_pct = 3.25f;
    m.range_ghz_days = ACTIVE_CLASSES * 0.001; // 432 GHz-days/day at 200 ms a class
    m.sieve_primes = 5000;
    m.gpu_sieve_primes = 82486;
    m.gpu_sieve_process_size = 16384;
    m.header_countdown = 20; // header not due unless a test asks for it
  }

  std::string line() {
    const std::tm now = march_fifth();
    testsupport::stdout_capture cap;
    print_progress_line_at(&m, &now);
    return cap.finish();
  }
};

TEST_F(Progress, DefaultTemplate) {
  EXPECT_EQ(line(),
            "Mar 05 09:07   50.0   n.a. | 66362159   64-65 |    432.00     5000    3.25%\n");
}

struct placeholder_case {
  const char *tpl;
  void (*tweak)(mystuff_t &);
  const char *expected; // without the line end
};

void none(mystuff_t &) {}
void gpu_sieve(mystuff_t &m) {
  m.cpu_wait_pct = CPU_WAIT_GPU_SIEVE;
}
void self_test(mystuff_t &m) {
  m.run_mode = 2;
}

// ETA fixtures: r classes left at t milliseconds each.
template <int r, unsigned long long t> void left(mystuff_t &m) {
  m.classes_done = ACTIVE_CLASSES - r;
  m.class_time_ms = t;
}

template <unsigned long long t> void class_ms(mystuff_t &m) {
  m.class_time_ms = t;
}

// CPU sieve: `grids` launches of `per_grid` candidates in `t` milliseconds.
template <int grids, int per_grid, unsigned long long t> void cpu_class(mystuff_t &m) {
  m.class_grids = grids;
  m.threads_per_grid = per_grid;
  m.class_time_ms = t;
}

// GPU sieve with blocks of 16384 bits.
template <int blocks, unsigned long long t> void gpu_class(mystuff_t &m) {
  m.cpu_wait_pct = CPU_WAIT_GPU_SIEVE;
  m.class_grids = blocks;
  m.class_time_ms = t;
}

const placeholder_case cases[] = {
    // class numbers and the percentage done
    {"%C", [](mystuff_t &m) { m.current_class = 7; }, "   7"},
    {"%C", [](mystuff_t &m) { m.current_class = 4619; }, "4619"},
    {"%c", [](mystuff_t &m) { m.classes_done = 5; }, "  5"},
    {"%p", [](mystuff_t &m) { m.classes_done = ACTIVE_CLASSES; }, "100.0"},
    {"%p", [](mystuff_t &m) { m.classes_done = 0; }, "  0.0"},
    {"%p", [](mystuff_t &m) { m.classes_done = ACTIVE_CLASSES / 4; }, " 25.0"},
    // throughput
    {"%g", none, " 432.00"},
    {"%g", [](mystuff_t &m) { m.class_time_ms = 86400000; }, "   0.00"},
    {"%g", self_test, "   n.a."},
    // class time: three decimals below 100 s, then two, one, none
    {"%t", class_ms<1>, " 0.001"},
    {"%t", class_ms<99999>, "99.999"},
    {"%t", class_ms<100000>, "100.00"},
    {"%t", class_ms<123456>, "123.46"},
    {"%t", class_ms<1000000>, "1000.0"},
    {"%t", class_ms<9999999>, "10000.0"},
    {"%t", class_ms<10000000>, " 10000"},
    {"%t", class_ms<123456789>, "123457"},
    // estimated time left
    {"%e", self_test, "  n.a."},
    {"%e", left<1, 250>, "  n.a."},
    {"%e", left<1, 251>, " 0m00s"},
    {"%e", left<1, 3599000>, "59m59s"},
    {"%e", left<1, 3599499>, "59m59s"},
    {"%e", left<1, 3599500>, " 1h00m"}, // rounded to the nearest second
    {"%e", left<2, 1800000>, " 1h00m"},
    {"%e", left<1, 86399000>, "23h59m"},
    {"%e", left<1, 86400000>, " 1d00h"},
    {"%e", left<10, 864000000>, "100d00h"},
    // candidates of the class
    {"%n", cpu_class<10, 1048576, 1000>, " 10.49M"},
    {"%n", cpu_class<3906249, 256, 1000>, "1000.00M"},
    {"%n", cpu_class<3906250, 256, 1000>, "  1.00G"},
    {"%n", gpu_class<4096, 1000>, " 67.11M"},
    {"%n", gpu_class<61035, 1000>, "1000.00M"}, // 10^9 / 16384 blocks: still millions
    {"%n", gpu_class<61036, 1000>, "  1.00G"},
    // rate in millions of candidates per second
    {"%r", cpu_class<100, 1048576, 1000>, "104.86"},
    {"%r", cpu_class<1, 999980, 1>, "999.98"},
    {"%r", cpu_class<1, 999990, 1>, "1000.0"},
    {"%r", cpu_class<1000, 999989995, 1000000>, "1000.0"}, // above the single-precision 999.99
    {"%r", gpu_class<4096, 1000>, " 67.11"},
    // sieve depth and wait
    {"%s", [](mystuff_t &m) { m.sieve_primes = 25000; }, "  25000"},
    {"%s", gpu_sieve, "  82485"},
    {"%w", none, "(n.a.)"},
    {"%W", none, "  3.25"},
    {"%W", [](mystuff_t &m) { m.cpu_wait_pct = 0.0f; }, "  0.00"},
    {"%W", [](mystuff_t &m) { m.cpu_wait_pct = 100.0f; }, "100.00"},
    {"%W", [](mystuff_t &m) { m.cpu_wait_pct = CPU_WAIT_NOT_MEASURED; }, "  n.a."},
    {"%W", gpu_sieve, "  n.a."},
    {"%W", [](mystuff_t &m) { m.cpu_wait_pct = std::nanf(""); }, "  n.a."},
    // identification, exponent and bit levels
    {"%U|%H",
     [](mystuff_t &m) {
       set_text(m.v5_user_id, 51, "alice");
       set_text(m.computer_id, 51, "box1");
     },
     "alice|box1"},
    {"%U|%H", none, "|"},
    {"%M|", [](mystuff_t &m) { m.exponent = 100003; }, "100003    |"},
    {"%M|", [](mystuff_t &m) { m.exponent = 4294967291u; }, "4294967291|"},
    {"%l-%u",
     [](mystuff_t &m) {
       m.bit_min = 5;
       m.stage_bit_max = 9;
     },
     " 5- 9"},
    {"%d %T", none, "Mar 05 09:07"},
    // template syntax
    {"", none, ""},
    {"%%", none, "%"},
    {"%%d", none, "%d"},
    {"%x%Z%5", none, "%x%Z%5"},
    {"abc%", none, "abc%"},
    {"100%%%", none, "100%%"},
    {"%c%C %w%W %t%T",
     [](mystuff_t &m) {
       m.classes_done = 1;
       m.current_class = 2;
       m.class_time_ms = 1500;
     },
     "  1   2 (n.a.)  3.25  1.50009:07"},
};

TEST_F(Progress, Placeholders) {
  for (const auto &c : cases) {
    SetUp();
    c.tweak(m);
    set_text(m.progress_format, sizeof m.progress_format, c.tpl);
    SCOPED_TRACE(std::string("template \"") + c.tpl + "\"");
    EXPECT_EQ(line(), std::string(c.expected) + "\n");
  }
}

TEST_F(Progress, LineEndsByMode) {
  struct end_case {
    int run_mode, print_mode;
    const char *end;
  };
  const end_case cases[] = {{0, 0, "\n"}, {0, 1, "\r"}, {2, 0, "\n"}, {2, 1, ""}};
  set_text(m.progress_format, sizeof m.progress_format, "%C");
  for (const auto &c : cases) {
    m.run_mode = c.run_mode;
    m.print_mode = c.print_mode;
    EXPECT_EQ(line(), std::string(" 123") + c.end) << c.run_mode << "/" << c.print_mode;
  }
}

TEST_F(Progress, SilentSelfTestPrintsNothing) {
  m.run_mode = 1;
  m.header_countdown = 0;
  EXPECT_EQ(line(), "");
  EXPECT_EQ(m.header_countdown, 0);
}

// Runs `lines` progress lines of a fresh range and returns after which line numbers (1-based)
// the header was printed.
std::vector<int> header_positions(mystuff_t &m, int lines) {
  std::vector<int> at;
  m.header_countdown = 0; // what the driver sets at the start of a range
  set_text(m.progress_format, sizeof m.progress_format, "L");
  set_text(m.progress_header, sizeof m.progress_header, "H");
  for (int i = 1; i <= lines; i++) {
    testsupport::stdout_capture cap;
    print_progress_line(&m);
    const std::string out = cap.finish();
    const std::string end = m.print_mode == 1 ? "\r" : "\n";
    if (out == "H\nL" + end) {
      at.push_back(i);
    } else {
      EXPECT_EQ(out, "L" + end) << "line " << i;
    }
  }
  return at;
}

TEST_F(Progress, HeaderEveryTwentyLinesInFullMode) {
  m.print_mode = 0;
  EXPECT_EQ(header_positions(m, 45), (std::vector<int>{1, 21, 41}));
}

TEST_F(Progress, HeaderOncePerRangeInCompactMode) {
  m.print_mode = 1;
  EXPECT_EQ(header_positions(m, 45), (std::vector<int>{1}));
  EXPECT_EQ(header_positions(m, 3), (std::vector<int>{1})); // the next range shows it again
}

TEST_F(Progress, HeaderTextVerbatim) {
  m.header_countdown = 0;
  set_text(m.progress_format, sizeof m.progress_format, "%C");
  EXPECT_EQ(line(), "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait\n"
                    " 123\n");
}

// Expansions far beyond the 200-character print threshold come out whole and in order.
TEST_F(Progress, LongExpansionsJoinSeamlessly) {
  const std::string user(49, 'u');
  set_text(m.v5_user_id, sizeof m.v5_user_id, user);

  // 41 repetitions: 246 template characters, 2255 characters of text.
  std::string tpl, expected;
  for (int i = 0; i < 41; i++) {
    tpl += "%U<%C>";
    expected += user + "< 123>";
  }
  set_text(m.progress_format, sizeof m.progress_format, tpl);
  EXPECT_EQ(line(), expected + "\n");

  // Exactly at the threshold and one past it.
  for (size_t n : {200u, 201u, 202u}) {
    set_text(m.progress_format, sizeof m.progress_format, std::string(n, 'a'));
    EXPECT_EQ(line(), std::string(n, 'a') + "\n") << n;
  }
}

// Only the first 250 template characters count, and a "%" at position 249 still takes the
// character after it.
TEST_F(Progress, TemplateLimit) {
  std::memset(m.progress_format, 'a', 255);
  m.progress_format[255] = '\0';
  EXPECT_EQ(line(), std::string(250, 'a') + "\n");

  std::memset(m.progress_format, 'b', 249);
  std::memcpy(m.progress_format + 249, "%wzz", 5);
  EXPECT_EQ(line(), std::string(249, 'b') + "(n.a.)\n");
}

TEST_F(Progress, DateAndTimeFromTheLocalClock) {
  set_text(m.progress_format, sizeof m.progress_format, "%d|%T|%d");
  const std::time_t before = std::time(nullptr);
  testsupport::stdout_capture cap;
  print_progress_line(&m);
  const std::string out = cap.finish();
  const std::time_t after = std::time(nullptr);
  bool matched = false;
  for (std::time_t t = before; t <= after; t++) {
    std::tm local{};
    localtime_r(&t, &local);
    char expected[64];
    std::strftime(expected, sizeof expected, "%b %d|%H:%M|%b %d\n", &local);
    matched = matched || out == expected;
  }
  EXPECT_TRUE(matched) << out;
}

} // namespace
