// Standard output capture through a temporary file swapped in for descriptor 1.
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

stdout_capture::stdout_capture() {
  // Text still in the stdio buffer belongs to the old target; unflushed, it would end up in the
  // capture.
  std::fflush(stdout);
  char name[] = "/tmp/kavrin-capture-XXXXXX";
  file_fd_ = mkstemp(name);
  if (file_fd_ < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive without a name, so nothing stays behind in /tmp.
  unlink(name);
  saved_fd_ = dup(1);
  dup2(file_fd_, 1);
}

std::string stdout_capture::finish() {
  std::string out;
  // A negative saved_fd_ means capturing has ended, so the destructor's call after an explicit
  // finish() does nothing.
  if (saved_fd_ < 0) return out;
  std::fflush(stdout);
  dup2(saved_fd_, 1);
  close(saved_fd_);
  saved_fd_ = -1;
  // Writing left the shared file offset at the end.
  lseek(file_fd_, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(file_fd_, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  close(file_fd_);
  file_fd_ = -1;
  return out;
}

stdout_capture::~stdout_capture() {
  finish();
}

scoped_chdir::scoped_chdir(const std::string &dir) {
  old_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

scoped_chdir::~scoped_chdir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing from a destructor.
  std::filesystem::current_path(old_, ec);
}

} // namespace testsupport
