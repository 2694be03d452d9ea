// The whole-or-absent append on a descriptor of its own: the size before the append is noted
// under the caller's lock, every byte goes through write() (so nothing is held back in a
// buffer for a later flush to lose), and a failed write, sync (of the file or its directory) or
// close cuts the file back to that size with ftruncate, which gives the space back at once.
// It holds one descriptor at a time, as the buffered append before it did.
#include "store/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/durable.h"

namespace {

// Opens `path` for appending, readable when we may read it so that its last byte can be looked
// at; -1 with errno set.
int open_for_append(const char *path, bool *readable) {
  *readable = true;
  const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EACCES) return fd;
  *readable = false; // a file we may write but not read: it is taken to end with a line end
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// True when the regular file behind `fd` has `size` bytes and its last one is no line end.
bool ends_without_line_end(int fd, off_t size) {
  char last = '\n';
  return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

// Cuts the file at `path` back to `size` bytes and syncs it, for a failure noticed only once
// its descriptor was closed.
void cut_back(const char *path, off_t size) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (ftruncate(fd, size) == 0) fsync(fd);
  close(fd);
}

int errno_or_eio() {
  return errno != 0 ? errno : EIO;
}

} // namespace

bool append_whole(const char *path, const std::string &text, int *error) {
  bool readable = false;
  const int fd = open_for_append(path, &readable);
  if (fd < 0) {
    *error = errno_or_eio();
    return false;
  }
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t size = regular ? st.st_size : 0;
  const bool line_end_first = regular && readable && ends_without_line_end(fd, size);
  const std::string record = line_end_first ? "\n" + text : text;

  errno = 0;
  int failed = 0;
  if (!write_all(fd, record.data(), record.size()) || fsync(fd) != 0) failed = errno_or_eio();
  if (failed != 0 && regular && ftruncate(fd, size) == 0) fsync(fd);
  errno = 0;
  if (close(fd) != 0 && failed == 0) {
    failed = errno_or_eio();
    if (regular) cut_back(path, size);
  }
  // The file may be new: its name is on disk only once the directory is. The file is closed
  // first, so that an append never holds more than one descriptor at a time.
  errno = 0;
  if (failed == 0 && !sync_directory_of(path)) {
    failed = errno_or_eio();
    if (regular) cut_back(path, size);
  }
  if (failed == 0) return true;
  *error = failed;
  return false;
}
