// The schedule of the work-addition checks around process_add_file.
#include "engine/add_file_schedule.h"

#include <unistd.h>

#include "work/add_file.h"

namespace {

timeval32 last_check{};

bool check(mystuff_t *mystuff) {
  if (process_add_file(mystuff->work_file, mystuff->add_file, &mystuff->add_file_state,
                       mystuff->verbosity) == ADD_FILE_OK) {
    return true;
  }
  mystuff->add_file_delay = 0;
  return false;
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
  if (access(mystuff->add_file, F_OK) != 0) return false;
  mystuff->add_file_state = 1;
  timer_start(&last_check);
  return check(mystuff);
}
