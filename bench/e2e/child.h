// A child process whose standard output is read line by line while it runs, so that the
// benchmark can stop kavrin after a number of classes instead of waiting for the whole range.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

class child {
public:
  // Starts `program` with `args` in `dir`, with the extra environment entries `env`.
  child(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
        const std::vector<std::string> &env);
  ~child(); // kills the child if it still runs
  child(const child &) = delete;
  child &operator=(const child &) = delete;

  // Next line of standard output without its line end; false at the end of the output.
  bool next_line(std::string &line);
  // Ends the child at once and reaps it.
  void kill_now();

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

} // namespace bench
