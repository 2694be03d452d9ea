// fflush + fsync + fclose with every error kept: stdio reports a failed write of buffered data
// only at the flush, so a copy is complete only when all three succeed. A rename or a new name
// is durable only once the directory holding it is synced too.
#include "store/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

bool close_durably(std::FILE *file) {
  errno = 0;
  bool ok = !std::ferror(file) && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  int error = ok ? 0 : errno;
  if (std::fclose(file) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (!ok) errno = error != 0 ? error : EIO;
  return ok;
}

bool write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool rename_durably(const char *from, const char *to) {
  if (std::rename(from, to) != 0) return false;
  sync_directory_of(to);
  return true;
}

bool sync_directory_of(const char *path) {
  const std::string p(path);
  const std::size_t slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  if (!ok) errno = error;
  return ok;
}
