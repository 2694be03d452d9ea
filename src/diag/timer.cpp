// Timers on the system's monotonic clock, read as a tick counter with a fixed frequency
// (nanoseconds here), and the millisecond sleep.
#include "diag/timer.h"

#include <time.h>

#include <cstdio>
#include <thread>

namespace {

// Ticks per second of the counter, read once on first use.
int64_t counter_frequency = 0;

int64_t read_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void ensure_frequency() {
  if (counter_frequency == 0) counter_frequency = 1000000000;
}

// Splits one counter reading into whole seconds and the remaining ticks, so both fields come from
// the same instant. A count of 2500000999 gives tv_sec 2 and tv_usec 500000.
timeval32 now() {
  ensure_frequency();
  const int64_t c = read_counter();
  timeval32 t;
  t.tv_sec = static_cast<int32_t>(c / counter_frequency);
  // With 1000 ticks to a microsecond the cast drops the fraction, so even a remainder of 999999999
  // gives 999999 and tv_usec stays below one million.
  t.tv_usec = static_cast<int32_t>(static_cast<double>(c % counter_frequency) /
                                   (static_cast<double>(counter_frequency) * 1e-6));
  return t;
}

} // namespace

void timer_start(timeval32 *timer) {
  ensure_frequency();
  if (timer) *timer = now();
}

uint64_t timer_elapsed_us(const timeval32 *timer) {
  const timeval32 n = now();
  // The seconds are widened before the multiplication so that it runs in 64 bits. The microsecond
  // part may be negative: from 1 s 900000 to 3 s 100000 is 2000000 + 100000 - 900000 = 1200000.
  const int64_t us =
      (static_cast<int64_t>(n.tv_sec) - timer->tv_sec) * 1000000 + n.tv_usec - timer->tv_usec;
  return static_cast<uint64_t>(us);
}

void my_usleep(unsigned int microseconds) {
  const unsigned int ms = microseconds / 1000;
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  // tv_nsec has to stay below one second, hence the split: 1500000 microseconds become 1 s and
  // 500000000 ns.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal can end nanosleep early; it then stores the unslept time in req, and the next round
  // sleeps just that remainder.
  while (nanosleep(&req, &req) != 0) {
  }
}

void run_timer_test() {
  std::printf("checking timer functions\n");
  timeval32 start;
  timer_start(&start);
  unsigned long long readings = 0, negative = 0, zero = 0, positive = 0;
  unsigned long long smallest = 1000000, biggest = 0;
  uint64_t previous = 0;
  for (;;) {
    const uint64_t e = timer_elapsed_us(&start);
    ++readings;
    // The order is tested before subtracting, because the values are unsigned and a backward step
    // would wrap to a huge number.
    if (e == previous) {
      ++zero;
    } else if (e < previous) {
      ++negative;
    } else {
      ++positive;
      const uint64_t step = e - previous;
      if (step < smallest) smallest = step;
      if (step > biggest) biggest = step;
    }
    previous = e;
    if (e >= 10000000) break;
  }
  std::printf("  %llu time measurements within ten seconds\n", readings);
  std::printf("  negative steps: %llu\n", negative);
  std::printf("  zero steps:     %llu\n", zero);
  std::printf("  positive steps: %llu\n", positive);
  std::printf("  smallest (non-zero) time step: %lluusec\n", smallest);
  std::printf("  biggest time step:             %lluusec\n", biggest);
}

void run_sleep_test() {
  for (unsigned int d = 1000; d < 256000; d *= 2) {
    // Each duration gets about one second of requested sleep in total: 1000 rounds at 1000
    // microseconds, 7 at 128000, the last one tried.
    const unsigned int n = 1000000 / d;
    unsigned long long t_min = ~0ULL, t_max = 0, sum = 0;
    for (unsigned int i = 0; i < n; ++i) {
      timeval32 start, end;
      timer_start(&start);
      my_usleep(d);
      timer_start(&end);
      const unsigned long long t = static_cast<unsigned long long>(
          (static_cast<int64_t>(end.tv_sec) - start.tv_sec) * 1000000 - start.tv_usec +
          end.tv_usec);
      if (t < t_min) t_min = t;
      if (t > t_max) t_max = t;
      sum += t;
    }
    std::printf("my_usleep(%6u): t_min = %6lluus, t_max = %6lluus, t_avg = %6lluus\n", d, t_min,
                t_max, sum / n);
  }
}
