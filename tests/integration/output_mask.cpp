// Regular-expression masks of the variable figures in kavrin's output.
#include "integration/output_mask.h"

#include <regex>

namespace e2e {

namespace {

// With multiline, ^ and $ anchor at each line of the text, so every matching line is replaced and
// the others are copied unchanged.
std::string replace(const std::string &text, const char *pattern, const char *with) {
  return std::regex_replace(text, std::regex(pattern, std::regex::multiline), with);
}

} // namespace

std::string mask_clock_rates(const std::string &text) {
  std::string t = replace(text, R"(^(  clock rate \(CUDA cores\)   )\d+MHz$)", "$1<n>MHz");
  return replace(t, R"(^(  memory clock rate:        )\d+MHz$)", "$1<n>MHz");
}

std::string mask_default_progress(const std::string &text) {
  // "%d %T  %p %e |": the ETA is "  n.a.", "%2llum%02llus", "%2lluh%02llum" or "%2llud%02lluh".
  static const std::regex line(
      R"((^|\r)(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3]\d [0-2]\d:[0-5]\d  )"
      R"(([ \d]{3}\.\d) (  n\.a\.|[ \d]\dm[0-5]\ds|[ \d]\dh[0-5]\dm|[ \d]\dd[0-2]\dh) \|)",
      std::regex::multiline);
  return std::regex_replace(text, line, "$1<date> <time>  $3 <eta> |");
}

std::string mask_time_spent(const std::string &text) {
  return replace(text,
                 R"(^tf\(\): total time spent: (\d+d )?([ \d]\dh )?([ \d]\dm )?[ \d]\d\.\d{3}s$)",
                 "tf(): total time spent: <t>");
}

std::string mask_time_stamps(const std::string &text) {
  // The stamp must fill its line, so a bracketed date inside other text stays. Seconds may reach
  // 60 for a leap second.
  return replace(text,
                 R"(^\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) )"
                 R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d )"
                 R"([0-2]\d:[0-5]\d:[0-6]\d \d{4}\]$)",
                 "[<time stamp>]");
}

} // namespace e2e
