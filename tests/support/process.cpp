// Child processes and scratch directories for the integration tests.
#include "support/process.h"
#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Runs a child with its two output streams on pipes, collects both streams until they end and then
// reaps the child. The parent polls both pipes together, since a child blocked on a full pipe that
// nobody reads would never exit. temp_dir can supply the directory for such a run: its constructor
// creates one, and its destructor removes it.
run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &dir, const std::vector<std::string> &env) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  // Read ends must not stay open in the child, or the pipes never report their end.
  fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = spawn_program(program, args, dir, env, out_pipe[1], err_pipe[1]);
  // While the parent held a write end, its own read would never see the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);

  run_result r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished stream drops out while the other
        // continues.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

temp_dir::temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavrin-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

void temp_dir::write(const std::string &name, const std::string &content) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f << content;
}

std::string temp_dir::read(const std::string &name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::stringstream ss;
  // A missing file adds nothing here, so it reads like an empty one; exists() tells them apart.
  ss << f.rdbuf();
  return ss.str();
}

bool temp_dir::exists(const std::string &name) const {
  return std::filesystem::exists(file(name));
}

} // namespace testsupport
