// Test support: run a built binary as a child process in a scratch directory and collect its
// output and exit status, and scratch directories that clean up after themselves.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct run_result {
  int status = -1; // exit status, or 128 + signal number when killed by a signal
  std::string out; // everything written to standard output
  std::string err; // everything written to standard error
};

// Runs `program` with `args` in directory `dir`, standard input from /dev/null, and the
// extra environment entries `env` ("NAME=value") on top of the current environment.
run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &dir, const std::vector<std::string> &env = {});

// A fresh directory under the system's temporary folder, removed with its contents when the
// object goes out of scope.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  void write(const std::string &name, const std::string &content) const;
  std::string read(const std::string &name) const; // empty when missing
  bool exists(const std::string &name) const;

private:
  std::string path_;
};

} // namespace testsupport
