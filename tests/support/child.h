// A running program as a child process that a test or benchmark can watch and interrupt: its
// output
// (standard output and error in one stream, in the order written) is collected as it comes,
// the test waits for texts or conditions, sends signals at chosen moments and reaps it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class child {
public:
  // Starts `program` with `args` in `dir`, standard input from /dev/null, with the extra
  // environment entries `env` ("NAME=value") on top of the test's own environment.
  child(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
        const std::vector<std::string> &env = {});
  ~child(); // a child still running is killed and reaped
  child(const child &) = delete;
  child &operator=(const child &) = delete;

  pid_t pid() const { return pid_; }
  const std::string &out() const { return out_; }

  // Collects output until `done()` holds, the child has exited (and its output is drained),
  // or `timeout_ms` has passed. Returns done().
  bool wait_until(const std::function<bool()> &done, int timeout_ms);
  // wait_until the output holds `text` at or after position `from`.
  bool wait_for(const std::string &text, int timeout_ms, size_t from = 0);

  void signal(int signal_number);

  // The signal sent to the child's main thread only, not to whichever of its threads the
  // kernel picks.
  void signal_main_thread(int signal_number);

  // Stops the child (SIGSTOP) and returns once it is stopped: signals sent meanwhile stay
  // pending. One sent with signal_main_thread is handled before the main thread runs on after
  // resume() (SIGCONT); one sent to the process may be taken by another thread, whose handler
  // can then run after the main thread has gone on. False when the child ended instead.
  bool pause();
  void resume();

  // The next whole line of output (without its line end) after those already returned,
  // waiting up to `timeout_ms` for it; false when none came (the child ended or the time ran
  // out). A last line without a line end is returned once the child has ended.
  bool next_line(std::string &line, int timeout_ms);

  // Waits for the end and drains the output. The exit status, or 128 + the signal number
  // when a signal ended it; -1 if it is still running after `timeout_ms` (then it is left
  // running for the destructor).
  int wait(int timeout_ms);
  bool exited() const { return status_ >= 0; }

private:
  void read_available(int timeout_ms); // one poll and read of the output pipe
  bool try_reap();                     // true once the child is reaped

  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::string out_;
  size_t line_start_ = 0; // where the line next_line returns next begins
};

} // namespace testsupport
