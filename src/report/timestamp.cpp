// Time stamp lines of the results file. The names are spelled out here rather than taken
// from the C library's locale, because the results file is read by tools that expect English.
#include "report/results.h"

#include <cstdio>
#include <cstring>

void format_timestamp(const std::tm &t, char *out) {
  static const char weekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char *weekday = t.tm_wday >= 0 && t.tm_wday < 7 ? weekdays[t.tm_wday] : "???";
  const char *month = t.tm_mon >= 0 && t.tm_mon < 12 ? months[t.tm_mon] : "???";
  // Out-of-range fields (a year past 9999, say) would make the text longer; it is cut to the
  // 24 characters the results file has room for.
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", weekday, month, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  const size_t n = strnlen(text, 24);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

std::string timestamp_line() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[25];
  format_timestamp(local, text);
  char line[32];
  std::snprintf(line, sizeof line, "[%s]\n", text);
  return line;
}

void write_timestamp(FILE *results) {
  std::fputs(timestamp_line().c_str(), results);
}
