// Factor and range reports. Each report appends its lines to the results file under the
// file's client lock and forces them (and, for a new file, its name in the directory) to the
// disk before it returns, so a line that a report calls recorded survives a crash or a power
// cut, and no client that reads or rewrites the file under its
// lock can lose it. An append that fails leaves no part of its lines in the file, and a line
// always starts a line of its own. No file stays open between reports.
#include "report/results.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "params.h"
#include "store/append.h"
#include "store/file_lock.h"

namespace {

// Appends `text` to `path` under its lock, whole or not at all. On a failure prints the error
// naming the file and the reason; on a stop request while a client holds the lock, the lock's
// warning.
report_status append_locked(const char *path, const std::string &text) {
  file_lock lock(path);
  const lock_status status = lock.acquire();
  if (status == lock_status::stopped) {
    lock.print_failure(status);
    std::printf("\n");
    return report_status::stopped;
  }
  int error = 0;
  if (status == lock_status::failed) {
    error = lock.error();
  } else if (append_whole(path, text, &error)) {
    return report_status::recorded;
  }
  std::printf("ERROR: could not write \"%s\": %s\n", path, std::strerror(error));
  return report_status::failed;
}

// The results file's lines in normal work; nothing to write in the self-tests.
report_status record(const mystuff_t *mystuff, const std::string &text) {
  if (mystuff->run_mode != RUN_MODE_WORK) return report_status::recorded;
  return append_locked(mystuff->results_file, text);
}

// Numeric order of decimal texts without leading zeros.
bool numerically_less(const std::string &a, const std::string &b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// An assignment key as the servers hand them out: 32 hexadecimal digits. Anything else ("N/A",
// an empty key) means the work was not assigned by a server.
bool is_assignment_id(const char *key) {
  if (std::strlen(key) != 32) return false;
  for (const char *p = key; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

bool range_complete(const mystuff_t *mystuff) {
  return mystuff->run_mode != RUN_MODE_WORK || mystuff->classes_done >= ACTIVE_CLASSES;
}

} // namespace

void uid_prefix(const mystuff_t *mystuff, char *out) {
  out[0] = '\0';
  if (mystuff->v5_user_id[0] != '\0' && mystuff->computer_id[0] != '\0') {
    std::snprintf(out, UID_PREFIX_SIZE, "UID: %s/%s, ", mystuff->v5_user_id, mystuff->computer_id);
  }
}

std::string json_results_name(const char *results_file) {
  const char *slash = std::strrchr(results_file, '/');
  const std::string dir = slash ? std::string(results_file, slash + 1) : std::string();
  return dir + "results.json.txt";
}

std::string range_result_json(const mystuff_t *mystuff, int factors, const std::tm &utc) {
  nlohmann::ordered_json j;
  j["exponent"] = mystuff->exponent;
  j["worktype"] = "TF";
  j["status"] = factors > 0 ? "F" : "NF";
  j["bitlo"] = mystuff->bit_min;
  j["bithi"] = mystuff->stage_bit_max;
  j["rangecomplete"] = range_complete(mystuff);
  if (factors > 0) {
    std::vector<std::string> sorted = mystuff->range_factors;
    std::sort(sorted.begin(), sorted.end(), numerically_less);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    j["factors"] = sorted;
  }
  j["program"] = {
      {"name", "kavrin"}, {"version", PROGRAM_VERSION}, {"kernel", mystuff->kernel_name}};
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
  j["timestamp"] = when;
  if (mystuff->v5_user_id[0] != '\0') j["user"] = mystuff->v5_user_id;
  if (mystuff->computer_id[0] != '\0') j["computer"] = mystuff->computer_id;
  if (is_assignment_id(mystuff->assignment_key)) j["aid"] = mystuff->assignment_key;
  struct utsname os;
  if (uname(&os) == 0) j["os"] = {{"os", os.sysname}, {"architecture", os.machine}};
  // Text that is not valid UTF-8 (a user name in another encoding) is replaced, not refused.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

report_status report_factor(const mystuff_t *mystuff, int index, const char *factor) {
  char uid[UID_PREFIX_SIZE];
  uid_prefix(mystuff, uid);
  const int mode = mystuff->run_mode;
  std::string text = index == 0 && mystuff->timestamp_in_results == 1 ? timestamp_line() : "";
  char line[256];

  if (index >= RESULT_MAX_FACTORS) {
    if (mode != RUN_MODE_SELFTEST_STARTUP) {
      std::printf("%s%u: %d additional factors not shown\n", "M", mystuff->exponent,
                  index - RESULT_MAX_FACTORS);
    }
    std::snprintf(line, sizeof line, "%s%s%u: %d additional factors not shown\n", uid, "M",
                  mystuff->exponent, index - RESULT_MAX_FACTORS);
  } else {
    if (mode != RUN_MODE_SELFTEST_STARTUP) {
      // In compact mode the progress line ended with a carriage return; the first factor line
      // of the class goes below it so that it stays visible.
      if (mystuff->print_mode == PRINT_MODE_COMPACT && index == 0) std::printf("\n");
      std::printf("%s%u has a factor: %s\n", "M", mystuff->exponent, factor);
    }
    // "*": StopAfterFactor=2 ended the range before all its classes were run.
    const char *partial = mystuff->stop_after_factor == STOP_AFTER_FACTOR_CLASS &&
                                  mystuff->classes_done < ACTIVE_CLASSES
                              ? "*"
                              : "";
    std::snprintf(line, sizeof line, "%s%s%u has a factor: %s [TF:%d:%d%s:kavrin %s %s]\n", uid,
                  "M", mystuff->exponent, factor, mystuff->bit_min, mystuff->stage_bit_max, partial,
                  PROGRAM_VERSION, mystuff->kernel_name);
  }
  return record(mystuff, text + line);
}

report_status report_range_result(const mystuff_t *mystuff, int factors) {
  char uid[UID_PREFIX_SIZE];
  uid_prefix(mystuff, uid);
  const int mode = mystuff->run_mode;

  char line[256];
  if (factors == 0) {
    std::snprintf(line, sizeof line, "no factor for %s%u from 2^%d to 2^%d [kavrin %s %s]", "M",
                  mystuff->exponent, mystuff->bit_min, mystuff->stage_bit_max, PROGRAM_VERSION,
                  mystuff->kernel_name);
  } else {
    std::snprintf(line, sizeof line,
                  "found %d factor%s for %s%u from 2^%2d to 2^%2d%s [kavrin %s %s]", factors,
                  factors > 1 ? "s" : "", "M", mystuff->exponent, mystuff->bit_min,
                  mystuff->stage_bit_max, range_complete(mystuff) ? "" : " (partially tested)",
                  PROGRAM_VERSION, mystuff->kernel_name);
  }

  if (mode != RUN_MODE_SELFTEST_STARTUP) std::printf("%s\n", line);
  if (mode != RUN_MODE_WORK) return report_status::recorded;
  const std::string stamp = mystuff->timestamp_in_results == 1 ? timestamp_line() : "";
  const report_status text = record(mystuff, stamp + uid + line + "\n");
  if (text != report_status::recorded || mystuff->json_results != 1) return text;

  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return append_locked(json_results_name(mystuff->results_file).c_str(),
                       range_result_json(mystuff, factors, utc) + "\n");
}
