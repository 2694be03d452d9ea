// The timer and the millisecond sleep, held against std::chrono::steady_clock: the timer's
// elapsed microseconds cover an interval the steady clock measured inside it and borrow
// across whole seconds exactly, and a sleep of whole milliseconds lasts at least that long,
// also when signals keep interrupting it (as the program's handlers may during a lock wait).
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "diag/timer.h"

namespace {

using std::chrono::steady_clock;

int64_t us_between(steady_clock::time_point a, steady_clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::microseconds>(b - a).count();
}

TEST(Timer, ElapsedCoversTheIntervalTheSteadyClockMeasuredInsideIt) {
  for (const int ms : {0, 3, 25}) {
    SCOPED_TRACE(ms);
    timeval32 t;
    timer_start(&t);
    EXPECT_GE(t.tv_usec, 0);
    EXPECT_LT(t.tv_usec, 1000000);
    const auto inner_start = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const auto inner_end = steady_clock::now();
    const uint64_t elapsed = timer_elapsed_us(&t);
    // Each reading is cut to whole microseconds: the difference may lose one.
    EXPECT_GE(static_cast<int64_t>(elapsed) + 1, us_between(inner_start, inner_end));
    EXPECT_GE(static_cast<int64_t>(elapsed), 1000 * ms);
  }
}

TEST(Timer, ElapsedCarriesAcrossWholeSeconds) {
  // Readings two seconds back, their microseconds at, below or above those of a reading now:
  // the difference borrows a second from the seconds or it does not. Measured from both
  // readings, read before and after the one from the earlier reading, the elapsed times
  // differ by the readings' difference exactly, up to the time between the calls.
  for (const int32_t usec : {0, 499999, 999999}) {
    SCOPED_TRACE(usec);
    timeval32 now;
    timer_start(&now);
    const timeval32 back{now.tv_sec - 2, usec};
    const int64_t apart = 2000000LL + now.tv_usec - usec;
    const auto before = static_cast<int64_t>(timer_elapsed_us(&now));
    const auto from_back = static_cast<int64_t>(timer_elapsed_us(&back));
    const auto after = static_cast<int64_t>(timer_elapsed_us(&now));
    EXPECT_GE(from_back - before, apart);
    EXPECT_LE(from_back - after, apart);
  }
}

std::atomic<int> interruptions{0};
void count_interruption(int) {
  interruptions.fetch_add(1, std::memory_order_relaxed);
}

TEST(Sleep, LastsItsWholeMillisecondsThroughInterruptingSignals) {
  struct sigaction counting = {}, old = {};
  counting.sa_handler = count_interruption;
  sigemptyset(&counting.sa_mask);
  counting.sa_flags = 0; // no SA_RESTART: every signal ends the sleep call early with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &counting, &old), 0);

  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // 60500 microseconds are 60 whole milliseconds.
  const auto start = steady_clock::now();
  my_usleep(60500);
  const auto end = steady_clock::now();
  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);

  EXPECT_GT(interruptions.load(), 0) << "no signal reached the sleep";
  EXPECT_GE(us_between(start, end), 60000);
}

} // namespace
