// Lock files created exclusively with their owner in them, waited for with the program's own timer
// and sleep.
#include "store/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/timer.h"
#include "store/paths.h"

namespace {

unsigned int retry_ms = LOCK_RETRY_MS;
unsigned int notice_ms = LOCK_NOTICE_MS;
unsigned int repeat_ms = LOCK_REPEAT_MS;
const volatile std::sig_atomic_t *stop_flag = nullptr;

// Our locks say who holds them, "kavrin <pid>\n", so that a lock left behind by a kavrin
// process that was killed while holding it can be recognised: otherwise a single kill during
// a rewrite would leave every later run waiting in vain for a holder that no longer exists.
// Locks of other programs, whatever they contain, are never removed.
constexpr char owner_tag[] = "kavrin ";

void write_owner(int fd) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%s%ld\n", owner_tag, static_cast<long>(getpid()));
  if (write(fd, text, static_cast<size_t>(n)) != n) {
    // An unnamed lock is still a lock; it only cannot be recognised as stale later.
  }
}

// True when the lock file names a kavrin process that has ended.
bool left_by_ended_kavrin(const std::string &lock_name) {
  const int fd = open(lock_name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= static_cast<ssize_t>(sizeof owner_tag - 1) ||
      std::strncmp(text, owner_tag, sizeof owner_tag - 1) != 0) {
    return false;
  }
  char *end = nullptr;
  const long pid = std::strtol(text + sizeof owner_tag - 1, &end, 10);
  if (pid <= 0 || *end != '\n' || pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The lock file with the owner already in it, or -1 with errno set (EEXIST: held by another).
// The file is written unnamed in the lock's directory and only then linked under the lock's
// name, so the lock never exists without its owner: a kill between an exclusive create and
// the owner's write would leave an empty lock that no later run can tell from a client's, and
// every later rewrite would wait for it for ever. Where the file system has no unnamed files
// (or /proc is missing), the lock is created exclusively and written at once.
int create_owned_lock(const std::string &lock_name) {
  const size_t slash = lock_name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : lock_name.substr(0, slash + 1);
  const int tmp = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0644);
  if (tmp >= 0) {
    write_owner(tmp);
    char fd_path[64];
    std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", tmp);
    const int linked = linkat(AT_FDCWD, fd_path, AT_FDCWD, lock_name.c_str(), AT_SYMLINK_FOLLOW);
    const int link_errno = errno;
    close(tmp);
    if (linked == 0) return 0;
    if (link_errno == EEXIST || link_errno == EINTR) {
      errno = link_errno;
      return -1;
    }
  }
  const int fd = open(lock_name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return -1;
  write_owner(fd);
  close(fd);
  return 0;
}

} // namespace

void release_stale_lock(const char *file) {
  const std::string lock_name = link_target(file) + ".lck";
  if (left_by_ended_kavrin(lock_name)) unlink(lock_name.c_str());
}

void set_lock_timing(unsigned int retry, unsigned int notice, unsigned int repeat) {
  retry_ms = retry;
  notice_ms = notice;
  repeat_ms = repeat;
}

void set_lock_stop_flag(const volatile std::sig_atomic_t *stop) {
  stop_flag = stop;
}

file_lock::file_lock(const char *file) : file_(file), lock_name_(link_target(file) + ".lck") {}

file_lock::~file_lock() {
  if (held_) unlink(lock_name_.c_str());
}

lock_status file_lock::acquire() {
  timeval32 start;
  timer_start(&start);
  uint64_t next_notice_ms = notice_ms;
  for (;;) {
    // The stop request is read before the try, so that a holder who lets go and then asks us
    // to stop (a client, or a test) is never answered with a stop while the lock is free.
    const bool stopping = stop_flag && *stop_flag != 0;
    if (create_owned_lock(lock_name_) == 0) {
      held_ = true;
      return lock_status::held;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) {
      error_ = errno;
      return lock_status::failed;
    }
    if (left_by_ended_kavrin(lock_name_)) {
      unlink(lock_name_.c_str());
      continue;
    }
    if (stopping) return lock_status::stopped;
    if (stop_flag && *stop_flag != 0) continue; // asked to stop since the try: one more
    const uint64_t waited_ms = timer_elapsed_us(&start) / 1000;
    if (waited_ms >= next_notice_ms) {
      std::printf("waiting for \"%s\", held by another program for %llus now, before writing "
                  "\"%s\"\n",
                  lock_name_.c_str(), static_cast<unsigned long long>(waited_ms / 1000),
                  file_.c_str());
      std::fflush(stdout);
      next_notice_ms += repeat_ms;
    }
    my_usleep(retry_ms * 1000);
  }
}

void file_lock::print_failure(lock_status status) const {
  if (status == lock_status::stopped) {
    std::printf("WARNING: stopped while \"%s\" was held by another program, left \"%s\" "
                "unchanged",
                lock_name_.c_str(), file_.c_str());
  } else {
    std::printf("WARNING: could not create the lock \"%s\" (%s), left \"%s\" unchanged",
                lock_name_.c_str(), std::strerror(error_), file_.c_str());
  }
}
