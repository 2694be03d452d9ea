// Child processes that tests and benchmarks watch while they run.
#include "support/child.h"
#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

long long now_ms() {
  // The steady clock keeps deadlines independent of changes to the wall clock.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

child::child(const std::string &program, const std::vector<std::string> &args,
             const std::string &dir, const std::vector<std::string> &env) {
  int p[2];
  if (pipe(p) != 0) throw std::runtime_error("pipe failed");
  // The read end must not stay open in the child, or the pipe never reports its end.
  fcntl(p[0], F_SETFD, FD_CLOEXEC);
  try {
    // Both output streams get the same write end, which keeps their text in the order written.
    pid_ = spawn_program(program, args, dir, env, p[1], p[1]);
  } catch (...) {
    close(p[0]);
    close(p[1]);
    throw;
  }
  // While the parent held its own write end, read would never return 0 and the end of output would
  // go unnoticed.
  close(p[1]);
  fd_ = p[0];
  // read_available reads until the pipe is empty; a blocking descriptor would hang on that last
  // read.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

child::~child() {
  // A reaped pid may be reused by the system, so the kill is limited to a child not yet reaped.
  if (!exited() && pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (fd_ >= 0) close(fd_);
}

void child::read_available(int timeout_ms) {
  if (fd_ < 0) return;
  pollfd pfd{fd_, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) { // every writer is gone: the child has ended
      close(fd_);
      fd_ = -1;
    }
    // A negative n, usually an empty pipe, leaves fd_ open for the next call.
    return;
  }
}

bool child::try_reap() {
  if (exited()) return true;
  int st = 0;
  const pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return false;
  // Exit code 3 gives 3, and SIGKILL (9) gives 128 + 9 = 137. Either is non-negative, which is
  // what exited() tests.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return true;
}

bool child::wait_until(const std::function<bool()> &done, int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  for (;;) {
    // Testing before looking at the clock means that even a timeout of 0 checks the condition
    // once.
    if (done()) return true;
    const long long left = end - now_ms();
    if (left <= 0) return false;
    if (fd_ < 0) {
      // Output is complete; a condition on files may still change while the child runs.
      if (try_reap()) return done();
      usleep(1000);
      continue;
    }
    // Waiting in slices of at most 5 ms gets done() tested regularly even when the child prints
    // nothing.
    read_available(static_cast<int>(left < 5 ? left : 5));
  }
}

bool child::wait_for(const std::string &text, int timeout_ms, size_t from) {
  return wait_until([&] { return out_.find(text, from) != std::string::npos; }, timeout_ms);
}

bool child::next_line(std::string &line, int timeout_ms) {
  size_t end = std::string::npos;
  // The condition also stores the newline's position in end. With "ab\ncd" and line_start_ 0, end
  // becomes 2, the line is "ab" and the next one starts at 3.
  const bool got = wait_until(
      [&] { return (end = out_.find('\n', line_start_)) != std::string::npos; }, timeout_ms);
  if (got) {
    line = out_.substr(line_start_, end - line_start_);
    line_start_ = end + 1;
    return true;
  }
  if (fd_ < 0 && line_start_ < out_.size()) {
    line = out_.substr(line_start_);
    line_start_ = out_.size();
    return true;
  }
  return false;
}

void child::signal(int signal_number) {
  if (!exited()) kill(pid_, signal_number);
}

void child::signal_main_thread(int signal_number) {
  // The main thread's id is the process id.
  if (!exited()) syscall(SYS_tgkill, pid_, pid_, signal_number);
}

bool child::pause() {
  if (exited()) return false;
  kill(pid_, SIGSTOP);
  int st = 0;
  pid_t r;
  // WUNTRACED reports a stop as well as an end. An end seen here reaps the child, so its status
  // must be recorded now, as try_reap does.
  while ((r = waitpid(pid_, &st, WUNTRACED)) < 0 && errno == EINTR) {
  }
  if (r != pid_) return false;
  if (WIFSTOPPED(st)) return true;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return false;
}

void child::resume() {
  if (!exited()) kill(pid_, SIGCONT);
}

int child::wait(int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  // Draining comes before reaping because a child blocked on a full pipe could not exit. Both
  // loops share one deadline, and try_reap still runs once after it has passed.
  while (fd_ >= 0 && now_ms() < end)
    read_available(5);
  while (!try_reap()) {
    if (now_ms() >= end) return -1;
    usleep(1000);
  }
  return status_;
}

} // namespace testsupport
