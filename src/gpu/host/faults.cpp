// Host backend: the plan of injected faults and its counters (see faults.h). The plan is
// read from KAVRIN_HOST_FAULT on first use.
#include "gpu/host/faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "gpu/fault_injection.h"
#include "gpu/host/device_state.h"

namespace kavrin::host {

namespace {

// With `at` = {3}, next() returns false, false, true, then false again. The list is searched in
// full, so its order does not matter and a duplicate changes nothing.
struct fault_counter {
  std::vector<unsigned long long> at; // the counts that fault
  unsigned long long seen = 0;
  bool next() {
    // Incremented before the comparison, so the first call is number 1.
    ++seen;
    for (unsigned long long n : at)
      if (n == seen) return true;
    return false;
  }
};

// One mutex guards the lists and the counts of all three counters; it is separate from the device
// mutex.
struct fault_plan {
  std::mutex m;
  fault_counter launches, copies, factors;
};

// Accepts decimal digits only, with no sign or space. At most 18 digits keep the value below
// 10^18, so it cannot overflow 64 bits. Zero is refused because counting starts at 1.
bool parse_count(const char *text, size_t length, unsigned long long *n) {
  if (length == 0 || length > 18) return false;
  unsigned long long v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<unsigned long long>(text[i] - '0');
  }
  *n = v;
  return v > 0;
}

bool parse_into(fault_plan &plan, const char *text, std::string *error) {
  plan.launches = plan.copies = plan.factors = fault_counter{};
  bool ok = true;
  // A null or empty text leaves an empty plan. A trailing comma is accepted, since the loop ends
  // at the terminator, but an empty entry as in "2,,3" is malformed.
  while (text != nullptr && *text != '\0') {
    const char *end = std::strchr(text, ',');
    const size_t length = end ? static_cast<size_t>(end - text) : std::strlen(text);
    const std::string entry(text, length);
    // The target is chosen afresh for each entry: "copy:3,5" faults the third copy and the fifth
    // launch, not the fifth copy.
    fault_counter *target = &plan.launches;
    size_t skip = 0;
    if (entry.rfind("copy:", 0) == 0) {
      target = &plan.copies;
      skip = 5;
    } else if (entry.rfind("bad-factor:", 0) == 0) {
      target = &plan.factors;
      skip = 11;
    }
    unsigned long long n = 0;
    if (parse_count(entry.c_str() + skip, entry.size() - skip, &n)) {
      target->at.push_back(n);
    } else {
      ok = false;
      // With several malformed entries the last one is reported.
      if (error) *error = entry;
    }
    text = end ? end + 1 : nullptr;
  }
  return ok;
}

fault_plan &the_plan() {
  // The static initialiser runs once even if threads race here, so the environment is read a
  // single time. The plan is never deleted and so stays usable during process exit.
  static fault_plan *plan = [] {
    auto *p = new fault_plan;
    std::string bad;
    if (!parse_into(*p, std::getenv("KAVRIN_HOST_FAULT"), &bad)) {
      std::fprintf(stderr, "host backend: KAVRIN_HOST_FAULT entry \"%s\" not understood\n",
                   bad.c_str());
    }
    return p;
  }();
  return *plan;
}

} // namespace

bool set_fault_plan(const char *text, std::string *error) {
  fault_plan &plan = the_plan();
  std::lock_guard lock(plan.m);
  return parse_into(plan, text, error);
}

void reset_device_fault() {
  device &d = the_device();
  std::unique_lock lock(d.m);
  // Waiting releases the mutex so that workers can finish. Clearing earlier would let a faulting
  // operation still in the queue set the error again.
  d.progress.wait(lock, [&] { return d.unfinished.empty(); });
  d.sticky_error.store(cudaSuccess, std::memory_order_release);
  set_last_error(cudaSuccess);
}

// Every call advances the count, so call it exactly once per launch.
bool injected_launch_fault() {
  fault_plan &plan = the_plan();
  std::lock_guard lock(plan.m);
  return plan.launches.next();
}

bool injected_copy_fault() {
  fault_plan &plan = the_plan();
  std::lock_guard lock(plan.m);
  return plan.copies.next();
}

} // namespace kavrin::host

bool injected_false_factor() {
  kavrin::host::fault_plan &plan = kavrin::host::the_plan();
  std::lock_guard lock(plan.m);
  return plan.factors.next();
}
