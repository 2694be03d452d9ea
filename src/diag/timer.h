// The one timer facility of the program (a monotonic clock read as seconds and
// microseconds) and the millisecond sleep used for every short wait.
#pragma once

#include <cstdint>

// A timer reading: seconds and microseconds of the clock's own time scale.
struct timeval32 {
  int32_t tv_sec;
  int32_t tv_usec; // 0 <= tv_usec < 1000000
};

// Stores the current reading; a null argument only makes sure the clock frequency is known.
void timer_start(timeval32 *timer);

// Microseconds from the stored reading to now.
uint64_t timer_elapsed_us(const timeval32 *timer);

// Sleeps microseconds / 1000 whole milliseconds; below 1000 it only yields.
void my_usleep(unsigned int microseconds);

// The diagnostic modes of --timertest and --sleeptest.
void run_timer_test();
void run_sleep_test();
