// Test support: capture what a piece of code writes to standard output (C stdio and file
// descriptor 1 alike), for byte-for-byte comparison of fixed-format output.
#pragma once

#include <string>

namespace testsupport {

class stdout_capture {
public:
  stdout_capture();  // starts capturing
  ~stdout_capture(); // restores standard output if finish() was not called
  stdout_capture(const stdout_capture &) = delete;
  stdout_capture &operator=(const stdout_capture &) = delete;

  std::string finish(); // stops capturing and returns everything written meanwhile

private:
  int saved_fd_ = -1;
  int file_fd_ = -1;
};

// Changes the working directory for the lifetime of the object (for code that works on
// files in the current directory).
class scoped_chdir {
public:
  explicit scoped_chdir(const std::string &dir);
  ~scoped_chdir();
  scoped_chdir(const scoped_chdir &) = delete;
  scoped_chdir &operator=(const scoped_chdir &) = delete;

private:
  std::string old_;
};

} // namespace testsupport
