// Child process with a pipe on its standard output (posix_spawn, blocking reads).
#include "child.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with its input from /dev/null and its standard output on a pipe, then hands
// that output out line by line. The constructor spawns the process and keeps the read end;
// next_line fills buffer_ from it with blocking reads and cuts lines off the front. kill_now kills
// and reaps the process, and the destructor calls it too.
extern char **environ;

namespace bench {

child::child(const std::string &program, const std::vector<std::string> &args,
             const std::string &dir, const std::vector<std::string> &env) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> envs;
  for (char **e = environ; *e; ++e)
    envs.emplace_back(*e);
  envs.insert(envs.end(), env.begin(), env.end());
  // Pointers are taken only once envs is complete, since growing it could move the strings.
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
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held this write end open, read would never report the end of output.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  fd_ = out[0];
}

child::~child() {
  kill_now();
}

bool child::next_line(std::string &line) {
  for (;;) {
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    if (fd_ < 0) return false;
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(fd_);
      fd_ = -1;
      // A last line without a newline is still delivered: "a\nb" gives "a", then "b", then false.
      if (buffer_.empty()) return false;
      line.swap(buffer_);
      buffer_.clear();
      return true;
    }
  }
}

void child::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    // A later call, such as the destructor's, must not signal a reaped pid, which the system may
    // reuse.
    pid_ = -1;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

} // namespace bench
