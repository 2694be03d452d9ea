// The schedule of the work-addition checks around process_add_file, and what each check
// remembers of the add file it saw first.
#include "engine/add_file_schedule.h"

#include <sys/stat.h>

#include <ctime>

#include "store/replace.h"
#include "work/add_file.h"

namespace {

timeval32 last_check{};

// What one look at the add file saw. An absent file is never the same as a present one.
struct sighting {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

sighting look_at(const char *file) {
  struct stat st;
  if (stat(file, &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool unchanged(const sighting &a, const sighting &b) {
  return a.present && b.present && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         same_time(a.modified, b.modified);
}

// The file as the check that set add_file_state to 1 saw it.
sighting first_sighting;

// One check. A file seen before (state 1) that changed since counts as seen for the first
// time: process_add_file then waits for it again instead of merging it.
bool check(mystuff_t *mystuff) {
  const sighting now = look_at(mystuff->add_file);
  if (mystuff->add_file_state == 1 && !unchanged(now, first_sighting)) mystuff->add_file_state = 0;
  first_sighting = now;
  if (process_add_file(mystuff->work_file, mystuff->add_file, &mystuff->add_file_state,
                       mystuff->verbosity) == ADD_FILE_OK) {
    return true;
  }
  mystuff->add_file_delay = 0;
  return false;
}

// Sleeps ADD_FILE_SETTLE_MS in short steps; false as soon as a stop is requested.
bool settle(const mystuff_t *mystuff) {
  constexpr unsigned int step_ms = 100;
  for (unsigned int slept = 0; slept < ADD_FILE_SETTLE_MS; slept += step_ms) {
    if (mystuff->stop_requested) return false;
    my_usleep(step_ms * 1000);
  }
  return !mystuff->stop_requested;
}

} // namespace

timeval32 *add_file_check_time() {
  return &last_check;
}

void add_file_run_started(mystuff_t *mystuff) {
  if (mystuff->add_file_state != -1) return;
  mystuff->add_file_state = 0;
  timer_start(&last_check);
}

void add_file_between_classes(mystuff_t *mystuff) {
  if (mystuff->add_file_delay <= 0) return;
  if (timer_elapsed_us(&last_check) / 1000000 < static_cast<uint64_t>(mystuff->add_file_delay)) {
    return;
  }
  timer_start(&last_check);
  check(mystuff);
}

void add_file_at_startup(mystuff_t *mystuff) {
  if (mystuff->add_file_delay != 0) check(mystuff);
}

bool add_file_at_end_of_work(mystuff_t *mystuff) {
  if (mystuff->add_file_delay <= 0 || mystuff->stop_requested) return false;
  // Only a file that is there is checked, so that the end of the work prints nothing more
  // when nothing was added.
  sighting seen = look_at(mystuff->add_file);
  if (!seen.present) return false;
  for (;;) {
    if (!settle(mystuff)) return false;
    const sighting now = look_at(mystuff->add_file);
    if (!now.present) return false;
    if (!unchanged(now, seen)) {
      seen = now;
      continue;
    }
    // The check looks once more: a write since the last look makes it a first sighting,
    // and the waiting goes on from there.
    mystuff->add_file_state = 1;
    first_sighting = now;
    timer_start(&last_check);
    if (!check(mystuff)) return false;
    if (mystuff->add_file_state == 0) return true;
    seen = first_sighting;
  }
}
