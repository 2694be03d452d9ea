// The time report's text: durations in fixed-width fields, chosen by an estimate so that
// the time since a restart and the estimate for the whole range print in the same fields.
#include "report/time_report.h"

#include <cstdio>

#include "params.h"

// The fields start at a whole day, hour or minute of the estimate (>=): with a strict
// comparison a duration of exactly one minute would print as " 0.000s".
void format_duration(char *out, unsigned long long v, unsigned long long e) {
  int n = 0;
  if (e >= 86400000ULL) n += std::sprintf(out + n, "%llud ", v / 86400000ULL);
  if (e >= 3600000ULL) n += std::sprintf(out + n, "%2lluh ", (v / 3600000ULL) % 24);
  if (e >= 60000ULL) n += std::sprintf(out + n, "%2llum ", (v / 60000ULL) % 60);
  std::sprintf(out + n, "%2llu.%03llus\n", (v / 1000ULL) % 60, v % 1000ULL);
}

void print_time_spent(unsigned long long t_ms, int classes_before_restart) {
  const unsigned long long r = static_cast<unsigned long long>(classes_before_restart);
  // A checkpoint of the last active class leaves nothing to run: the estimate is then the
  // time itself.
  const unsigned long long e =
      (r == 0 || r >= ACTIVE_CLASSES) ? t_ms : t_ms * ACTIVE_CLASSES / (ACTIVE_CLASSES - r);
  char text[96];
  format_duration(text, t_ms, e);
  if (r != 0) {
    std::printf("tf(): time spent since restart:   %s", text);
    format_duration(text, e, e);
    std::printf("      estimated total time spent: %s", text);
  } else {
    std::printf("tf(): total time spent: %s", text);
  }
  std::printf("\n");
}
