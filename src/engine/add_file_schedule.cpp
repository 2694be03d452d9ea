// The schedule of the work-addition checks around process_add_file.
#include "engine/add_file_schedule.h"

#include "work/add_file.h"

namespace {

timeval32 last_check{};

void check(mystuff_t *mystuff) {
  if (process_add_file(mystuff->work_file, mystuff->add_file, &mystuff->add_file_state,
                       mystuff->verbosity) != ADD_FILE_OK) {
    mystuff->add_file_delay = 0;
  }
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
