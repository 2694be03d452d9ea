// The SIGINT/SIGTERM handler. It runs asynchronously to the work, so it only increments the
// stop counter, writes with write(2), which is safe in a handler, and ends the process with
// _exit, which runs no further program code. Both signals are blocked while it runs, but only
// in the thread it runs in: a signal that comes meanwhile goes to another thread (a worker of
// the sieve or of the device), and its handler runs at the same time. So the counter is
// incremented atomically (lock-free, safe in a handler): each signal gets its own count, and
// exactly one of them is the first.
#include "report/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

mystuff_t *handler_mystuff = nullptr;

void say(const char *text) {
  const size_t n = std::strlen(text);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = write(STDOUT_FILENO, text + done, n - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

void install_for(int signal_number) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handle_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  sigaction(signal_number, &sa, nullptr);
}

} // namespace

void handle_signal(int signal_number) {
  // sigaction keeps the handler installed; installing it again costs nothing and keeps the
  // second signal ours on platforms that reset handlers on delivery.
  install_for(signal_number);
  if (!handler_mystuff) return;
  if (handler_mystuff->print_mode == PRINT_MODE_COMPACT) say("\n");
  const int count = __atomic_add_fetch(&handler_mystuff->stop_requested, 1, __ATOMIC_SEQ_CST);
  if (count == 1) {
    say(signal_number == SIGINT ? "received signal \"SIGINT\"\n" : "received signal \"SIGTERM\"\n");
    say("kavrin will exit once the current class is finished.\n");
    say("press ^C again to exit immediately\n");
  } else {
    say("kavrin will exit NOW!\n");
    _exit(1);
  }
}

void install_signal_handlers(mystuff_t *mystuff) {
  handler_mystuff = mystuff;
  install_for(SIGINT);
  install_for(SIGTERM);
}
