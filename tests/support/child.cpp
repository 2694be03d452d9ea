// Child processes that tests and benchmarks watch while they run.
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace testsupport {

namespace {

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

child::child(const std::string &program, const std::vector<std::string> &args,
             const std::string &dir, const std::vector<std::string> &env) {
  int p[2];
  if (pipe(p) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> envs;
  for (char **e = environ; *e; ++e)
    envs.emplace_back(*e);
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char *> envp;
  for (auto &e : envs)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_adddup2(&fa, p[1], 2);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // The child starts with default signal actions, whatever the test runner has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const int rc = posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(p[1]);
  if (rc != 0) {
    close(p[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  fd_ = p[0];
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

child::~child() {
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
    return;
  }
}

bool child::try_reap() {
  if (exited()) return true;
  int st = 0;
  const pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return false;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return true;
}

bool child::wait_until(const std::function<bool()> &done, int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  for (;;) {
    if (done()) return true;
    const long long left = end - now_ms();
    if (left <= 0) return false;
    if (fd_ < 0) {
      // Output is complete; a condition on files may still change while the child runs.
      if (try_reap()) return done();
      usleep(1000);
      continue;
    }
    read_available(static_cast<int>(left < 5 ? left : 5));
  }
}

bool child::wait_for(const std::string &text, int timeout_ms, size_t from) {
  return wait_until([&] { return out_.find(text, from) != std::string::npos; }, timeout_ms);
}

bool child::next_line(std::string &line, int timeout_ms) {
  size_t end = std::string::npos;
  const bool got = wait_until([&] { return (end = out_.find('\n', line_start_)) != std::string::npos; },
                              timeout_ms);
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

int child::wait(int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  while (fd_ >= 0 && now_ms() < end)
    read_available(5);
  while (!try_reap()) {
    if (now_ms() >= end) return -1;
    usleep(1000);
  }
  return status_;
}

} // namespace testsupport
