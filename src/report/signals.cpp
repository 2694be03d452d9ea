// The SIGINT/SIGTERM/SIGHUP handler. A hang-up (the terminal or ssh session closed) is treated
// like SIGTERM: the run stops after the current class instead of dying with its temporary
// files and without a checkpoint. The handler runs asynchronously to the work, so it only
// increments the stop counter, writes with write(2), which is safe in a handler, and ends the
// process with _exit, which runs no further program code. The signals are blocked while it
// runs, but only in the thread it runs in: a signal that comes meanwhile goes to another thread
// (a worker of the sieve or of the device), and its handler runs at the same time. So the
// counter is incremented atomically (lock-free, safe in a handler): each signal gets its own
// count, and exactly one of them is the first.
#include "report/signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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
  sigaddset(&sa.sa_mask, SIGHUP);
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
    say(signal_number == SIGINT   ? "received signal \"SIGINT\"\n"
        : signal_number == SIGHUP ? "received signal \"SIGHUP\"\n"
                                  : "received signal \"SIGTERM\"\n");
    say("kavrin will exit once the current class is finished.\n");
    say("press ^C again to exit immediately\n");
  } else {
    say("kavrin will exit NOW!\n");
    _exit(1);
  }
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void install_signal_handlers(mystuff_t *mystuff) {
  handler_mystuff = mystuff;
  ignore_broken_pipes();
  install_for(SIGINT);
  install_for(SIGTERM);
  install_for(SIGHUP);
}

bool stop_if_output_failed(mystuff_t *mystuff) {
  if (!std::ferror(stdout)) return false;
  // Only when no signal has asked yet, atomically: a handler may count at the same moment on
  // another thread, and a signal after this one must still be the second.
  auto expected = static_cast<decltype(+mystuff->stop_requested)>(0);
  const bool asked = __atomic_compare_exchange_n(&mystuff->stop_requested, &expected, 1, false,
                                                 __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  if (asked) {
    std::fprintf(stderr, "ERROR: could not write to standard output; kavrin will exit once the "
                         "current class is finished.\n");
  }
  // Once reported, the error is not reported again; later failed writes are of no concern.
  std::clearerr(stdout);
  return asked;
}
