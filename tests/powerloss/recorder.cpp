// A recorder of the program's file-system calls, loaded with LD_PRELOAD by the power-loss test.
//
// It wraps the calls through which the program creates, writes, syncs, renames and removes
// files in its working directory (open, fopen, write, fflush, fclose, close, fsync,
// fdatasync, rename, unlink, remove) and appends one record per call to the log named by
// KAVRIN_RECORD_LOG. stdio writes the program's buffered data inside fflush and fclose, out of
// reach of a wrapper of write, so every record that may follow new data carries a snapshot of
// the whole file as the kernel holds it then: the test rebuilds every state a power cut could
// leave from these snapshots, the syncs and the renames. Only bare names (files of the working
// directory) and the directory itself are recorded.
//
// KAVRIN_RECORD_TIME_SCALE=<n> makes CLOCK_MONOTONIC run n times faster, so that the work
// addition check (30 s at the shortest) comes within a short run.
//
// Records, each a header line and then the bytes it announces:
//   O <fd> <kind> <length>\n<name>   opened; kind 0 existed, 1 created, 2 the directory
//   D <fd> <length>\n<content>       the file's whole content now
//   S <fd>\n                         fsync or fdatasync
//   X <fd>\n                         closed
//   R <length> <length>\n<from><to>  renamed
//   U <length>\n<name>               removed
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex log_mutex;
int log_fd = -2; // -2 not yet opened, -1 no log
thread_local bool inside = false;
bool tracked[65536];

template <typename F> F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void put(const std::string &s) {
  using fn = ssize_t (*)(int, const void *, size_t);
  static fn next = real<fn>("write");
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = next(log_fd, s.data() + done, s.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

bool logging() {
  if (log_fd == -2) {
    const char *path = std::getenv("KAVRIN_RECORD_LOG");
    using fn = int (*)(const char *, int, ...);
    static fn next = real<fn>("open");
    log_fd = path ? next(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  return log_fd >= 0 && !inside;
}

bool is_ours(const char *name) {
  return name && name[0] != '\0' && std::strchr(name, '/') == nullptr;
}

// The whole file behind `fd`, read through a descriptor of its own: the program's may be
// write-only.
std::string content_of(int fd) {
  using fn = int (*)(const char *, int, ...);
  static fn next_open = real<fn>("open");
  std::string s;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int in = next_open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return s;
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(in, buffer, sizeof buffer, at);
    if (n <= 0) break;
    s.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  using close_fn = int (*)(int);
  static close_fn next_close = real<close_fn>("close");
  next_close(in);
  return s;
}

void record_open(int fd, const char *name, int kind) {
  if (fd < 0 || fd >= 65536) return;
  tracked[fd] = true;
  put("O " + std::to_string(fd) + " " + std::to_string(kind) + " " +
      std::to_string(std::strlen(name)) + "\n" + name);
}

void record_data(int fd) {
  if (fd < 0 || fd >= 65536 || !tracked[fd]) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::string c = content_of(fd);
  put("D " + std::to_string(fd) + " " + std::to_string(c.size()) + "\n" + c);
}

void record_fd(char op, int fd) {
  if (fd < 0 || fd >= 65536 || !tracked[fd]) return;
  put(std::string(1, op) + " " + std::to_string(fd) + "\n");
  if (op == 'X') tracked[fd] = false;
}

bool exists(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

int kind_of(const char *name, bool existed) {
  struct stat st;
  if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) return 2;
  return existed ? 0 : 1;
}

struct guard {
  guard() { inside = true; }
  ~guard() { inside = false; }
};

int open_common(const char *name, int flags, mode_t mode, const char *which) {
  using fn = int (*)(const char *, int, ...);
  static fn next = real<fn>(which);
  std::lock_guard<std::mutex> lock(log_mutex);
  if (!logging() || !(is_ours(name) || std::strcmp(name, ".") == 0)) {
    return next(name, flags, mode);
  }
  guard g;
  const bool existed = exists(name);
  const int fd = next(name, flags, mode);
  if (fd >= 0) {
    record_open(fd, name, kind_of(name, existed));
    record_data(fd);
  }
  return fd;
}

FILE *fopen_common(const char *name, const char *mode, const char *which) {
  using fn = FILE *(*)(const char *, const char *);
  static fn next = real<fn>(which);
  std::lock_guard<std::mutex> lock(log_mutex);
  if (!logging() || !is_ours(name)) return next(name, mode);
  guard g;
  const bool existed = exists(name);
  FILE *f = next(name, mode);
  if (f) {
    record_open(fileno(f), name, kind_of(name, existed));
    record_data(fileno(f));
  }
  return f;
}

} // namespace

extern "C" {

int open(const char *name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return open_common(name, flags, mode, "open");
}

int open64(const char *name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return open_common(name, flags, mode, "open64");
}

FILE *fopen(const char *name, const char *mode) {
  return fopen_common(name, mode, "fopen");
}
FILE *fopen64(const char *name, const char *mode) {
  return fopen_common(name, mode, "fopen64");
}

ssize_t write(int fd, const void *data, size_t length) {
  using fn = ssize_t (*)(int, const void *, size_t);
  static fn next = real<fn>("write");
  const ssize_t r = next(fd, data, length);
  if (fd > 2 && fd < 65536 && tracked[fd]) {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (logging()) {
      guard g;
      record_data(fd);
    }
  }
  return r;
}

int fflush(FILE *f) {
  using fn = int (*)(FILE *);
  static fn next = real<fn>("fflush");
  const int r = next(f);
  if (f && fileno(f) > 2) {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (logging()) {
      guard g;
      record_data(fileno(f));
    }
  }
  return r;
}

int fclose(FILE *f) {
  using fn = int (*)(FILE *);
  static fn next = real<fn>("fclose");
  const int fd = f ? fileno(f) : -1;
  if (fd <= 2 || fd >= 65536 || !tracked[fd]) return next(f);
  std::lock_guard<std::mutex> lock(log_mutex);
  guard g;
  const int copy = dup(fd);
  const int r = next(f);
  if (log_fd >= 0 && copy >= 0) {
    // The buffered data reached the kernel inside fclose: the copy of the descriptor shows it.
    tracked[copy] = true;
    struct stat st;
    if (fstat(copy, &st) == 0 && S_ISREG(st.st_mode)) {
      const std::string c = content_of(copy);
      put("D " + std::to_string(fd) + " " + std::to_string(c.size()) + "\n" + c);
    }
    tracked[copy] = false;
    put("X " + std::to_string(fd) + "\n");
    tracked[fd] = false;
  }
  if (copy >= 0) ::close(copy);
  return r;
}

int close(int fd) {
  using fn = int (*)(int);
  static fn next = real<fn>("close");
  if (fd <= 2 || fd >= 65536 || !tracked[fd] || inside) return next(fd);
  std::lock_guard<std::mutex> lock(log_mutex);
  guard g;
  record_data(fd);
  const int r = next(fd);
  record_fd('X', fd);
  return r;
}

// fsync and fdatasync alike: a successful sync of a tracked descriptor makes its data durable.
static int record_sync(int fd, int r) {
  if (r == 0 && fd > 2 && fd < 65536 && tracked[fd]) {
    std::lock_guard<std::mutex> lock(log_mutex);
    guard g;
    record_data(fd);
    record_fd('S', fd);
  }
  return r;
}

int fsync(int fd) {
  using fn = int (*)(int);
  static fn next = real<fn>("fsync");
  return record_sync(fd, next(fd));
}

int fdatasync(int fd) {
  using fn = int (*)(int);
  static fn next = real<fn>("fdatasync");
  return record_sync(fd, next(fd));
}

int rename(const char *from, const char *to) {
  using fn = int (*)(const char *, const char *);
  static fn next = real<fn>("rename");
  const int r = next(from, to);
  std::lock_guard<std::mutex> lock(log_mutex);
  if (r == 0 && logging() && is_ours(from) && is_ours(to)) {
    put("R " + std::to_string(std::strlen(from)) + " " + std::to_string(std::strlen(to)) + "\n" +
        from + to);
  }
  return r;
}

static int removed(int r, const char *name) {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (r == 0 && logging() && is_ours(name)) {
    put("U " + std::to_string(std::strlen(name)) + "\n" + name);
  }
  return r;
}

int unlink(const char *name) {
  using fn = int (*)(const char *);
  static fn next = real<fn>("unlink");
  return removed(next(name), name);
}

int remove(const char *name) {
  using fn = int (*)(const char *);
  static fn next = real<fn>("remove");
  return removed(next(name), name);
}

int clock_gettime(clockid_t clock, struct timespec *ts) {
  using fn = int (*)(clockid_t, struct timespec *);
  static fn next = real<fn>("clock_gettime");
  static const long long scale = [] {
    const char *s = std::getenv("KAVRIN_RECORD_TIME_SCALE");
    return s ? std::atoll(s) : 1LL;
  }();
  const int r = next(clock, ts);
  if (r != 0 || scale <= 1 || clock != CLOCK_MONOTONIC) return r;
  static const long long start = static_cast<long long>(ts->tv_sec) * 1000000000LL + ts->tv_nsec;
  const long long now = static_cast<long long>(ts->tv_sec) * 1000000000LL + ts->tv_nsec;
  const long long scaled = start + (now - start) * scale;
  ts->tv_sec = static_cast<time_t>(scaled / 1000000000LL);
  ts->tv_nsec = static_cast<long>(scaled % 1000000000LL);
  return r;
}

} // extern "C"
