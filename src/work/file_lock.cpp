// Lock files created exclusively, waited for with the program's own timer and sleep.
#include "work/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diag/timer.h"

namespace {

unsigned int retry_ms = LOCK_RETRY_MS;
unsigned int give_up_ms = LOCK_GIVE_UP_MS;

} // namespace

// Both values are shared by every file_lock and read afresh on each pass of acquire().
void set_lock_timing(unsigned int retry, unsigned int give_up) {
  retry_ms = retry;
  give_up_ms = give_up;
}

file_lock::file_lock(const char *file) : file_(file), lock_name_(std::string(file) + ".lck") {}

file_lock::~file_lock() {
  if (held_) unlink(lock_name_.c_str());
}

lock_status file_lock::acquire() {
  timeval32 start;
  timer_start(&start);
  for (;;) {
    // O_EXCL makes the test and the creation one step, so two programs cannot both succeed; the
    // file's existence is the lock, and the descriptor is not needed afterwards.
    const int fd = open(lock_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      close(fd);
      held_ = true;
      return lock_status::held;
    }
    if (errno == EINTR) continue;
    // Waiting helps only against an existing lock file; other errors end the wait at once.
    if (errno != EEXIST) {
      error_ = errno;
      return lock_status::failed;
    }
    // Checked after an attempt, so even a bound of 0 tries once. The cast keeps bounds above
    // 4294967 ms from wrapping in 32 bits.
    if (timer_elapsed_us(&start) >= static_cast<uint64_t>(give_up_ms) * 1000) {
      return lock_status::timed_out;
    }
    my_usleep(retry_ms * 1000);
  }
}

void file_lock::print_failure(lock_status status) const {
  if (status == lock_status::timed_out) {
    // Prints the configured bound, not the measured wait: 60000 gives "60.0s".
    std::printf("WARNING: \"%s\" was still held by another program after %.1fs, left \"%s\" "
                "unchanged",
                lock_name_.c_str(), give_up_ms / 1000.0, file_.c_str());
  } else {
    std::printf("WARNING: could not create the lock \"%s\" (%s), left \"%s\" unchanged",
                lock_name_.c_str(), std::strerror(error_), file_.c_str());
  }
}
