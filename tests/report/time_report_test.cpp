// The time report: the duration fields chosen by the estimate, and the report after a
// restart with its estimate for the whole range.
#include <gtest/gtest.h>

#include <string>

#include "params.h"
#include "report/time_report.h"
#include "support/capture.h"

namespace {

TEST(TimeReport, FieldsChosenByTheEstimate) {
  struct {
    unsigned long long v, e;
    const char *text;
  } cases[] = {
      {0, 0, " 0.000s\n"},
      {1234, 1234, " 1.234s\n"},
      {59999, 59999, "59.999s\n"},
      {60000, 60000, " 1m  0.000s\n"}, // exactly a minute, hour, day: the field is shown
      {3600000, 3600000, " 1h  0m  0.000s\n"},
      {86400000, 86400000, "1d  0h  0m  0.000s\n"},
      {60001, 60001, " 1m  0.001s\n"},
      {3600001, 3600001, " 1h  0m  0.001s\n"},
      {86400001, 86400001, "1d  0h  0m  0.001s\n"},
      {5000, 90061001, "0d  0h  0m  5.000s\n"}, // a short time in the fields of a long estimate
      {90061001, 90061001, "1d  1h  1m  1.001s\n"},
  };
  for (const auto &c : cases) {
    char out[96];
    format_duration(out, c.v, c.e);
    EXPECT_EQ(std::string(out), c.text) << c.v << " " << c.e;
  }
}

TEST(TimeReport, RestartEstimatesTheWholeRange) {
  struct {
    unsigned long long t_ms;
    int before_restart;
    const char *text;
  } cases[] = {
      {61000, 0, "tf(): total time spent:  1m  1.000s\n\n"},
      {30000, ACTIVE_CLASSES / 2,
       "tf(): time spent since restart:    0m 30.000s\n"
       "      estimated total time spent:  1m  0.000s\n\n"},
      {900000, ACTIVE_CLASSES / 4 * 3,
       "tf(): time spent since restart:    0h 15m  0.000s\n"
       "      estimated total time spent:  1h  0m  0.000s\n\n"},
      // Resumed after the last active class: nothing was left, the estimate is the time.
      {1000, ACTIVE_CLASSES,
       "tf(): time spent since restart:    1.000s\n"
       "      estimated total time spent:  1.000s\n\n"},
  };
  for (const auto &c : cases) {
    testsupport::stdout_capture out;
    print_time_spent(c.t_ms, c.before_restart);
    EXPECT_EQ(out.finish(), c.text) << c.t_ms << " ms after " << c.before_restart;
  }
}

} // namespace
