// Host backend: the thread order of blocks (see schedule.h), read from KAVRIN_HOST_SCHEDULE
// on first use.
#include "gpu/host/schedule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kavrin::host {

namespace {

// Held for every use of the reference the_schedule() returns, so a reader's copy never mixes one
// schedule's order with another's seed.
std::mutex schedule_mutex;

block_schedule &the_schedule() {
  static block_schedule s = [] {
    block_schedule from_env;
    const char *v = std::getenv("KAVRIN_HOST_SCHEDULE");
    // Unset or empty keeps the forward default silently. A rejected value does too, since the
    // parser writes its result only on success.
    if (v != nullptr && *v != '\0' && !parse_block_schedule(v, &from_env)) {
      std::fprintf(stderr, "host backend: KAVRIN_HOST_SCHEDULE \"%s\" not understood\n", v);
    }
    return from_env;
  }();
  return s;
}

} // namespace

bool parse_block_schedule(const char *text, block_schedule *out) {
  if (text == nullptr) return false;
  block_schedule s;
  if (std::strcmp(text, "forward") == 0) {
    s.order = block_schedule::forward;
  } else if (std::strcmp(text, "reverse") == 0) {
    s.order = block_schedule::reverse;
  } else if (std::strncmp(text, "shuffle", 7) == 0 && (text[7] == '\0' || text[7] == ':')) {
    s.order = block_schedule::shuffle;
    if (text[7] == ':') {
      char *end = nullptr;
      const char *digits = text + 8;
      // strtoull would itself accept blanks or a sign, turning "shuffle:-1" into a huge seed. This
      // also rejects a bare "shuffle:".
      if (*digits < '0' || *digits > '9') return false;
      s.seed = std::strtoull(digits, &end, 10);
      if (*end != '\0') return false;
    }
  } else {
    return false;
  }
  *out = s;
  return true;
}

void set_block_schedule(const block_schedule &s) {
  std::lock_guard lock(schedule_mutex);
  // If this is the first use, the environment is read first and then overridden.
  the_schedule() = s;
}

block_schedule current_block_schedule() {
  std::lock_guard lock(schedule_mutex);
  return the_schedule();
}

} // namespace kavrin::host
