// Masks for the figures of the screen output that change from run to run (the clock rates
// the host reports, date, time and ETA of the default progress line, the measured time
// spent), so that the rest can be compared byte for byte. Each mask matches only its exact
// format: a field printed in a wrong format stays unmasked and breaks the comparison.
#pragma once

#include <string>

namespace e2e {

// "  clock rate (CUDA cores)   <n>MHz" and "  memory clock rate:        <n>MHz" -> "<n>".
std::string mask_clock_rates(const std::string &text);

// Date "%b %d", time "%H:%M" and ETA of lines printed with the default ProgressFormat
// -> "<date> <time>" and "<eta>". Lines may end with "\n" or "\r".
std::string mask_default_progress(const std::string &text);

// The duration of "tf(): total time spent: " (optional "%llud ", "%2lluh ", "%2llum " fields,
// then "%2llu.%03llus") -> "<t>".
std::string mask_time_spent(const std::string &text);

// "[Www Mmm dd hh:mm:ss yyyy]" time stamp lines of results.txt -> "[<time stamp>]".
std::string mask_time_stamps(const std::string &text);

} // namespace e2e
