// The replacement through stdio: the temporary file is written with fwrite, and close_durably
// flushes, syncs and closes it, so that a write error of buffered data (which stdio reports
// only at the flush) fails the replacement like any other. The first failed write's errno is
// kept: a later flush or the close would report none.
#include "store/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "diag/timer.h"
#include "store/durable.h"
#include "store/paths.h"

namespace {

// Gives `copy` the permission bits, owner and group of `original`. Nothing happens when the
// original cannot be looked at.
void copy_ownership(std::FILE *copy, const std::string &original) {
  struct stat st;
  if (stat(original.c_str(), &st) != 0) return;
  const int fd = fileno(copy);
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not permitted: the copy keeps our owner and group.
  }
  fchmod(fd, st.st_mode & 07777);
}

// True when `path` was a regular file and is deleted now.
bool removed_if_regular(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && unlink(path) == 0;
}

// Copies the bytes of `fd` from *at up to `end` to `sink` (which returns 0 or an errno),
// advancing *at. 0 when all are copied; an errno when reading or the sink failed; -1 when the
// file ended before `end` (it was cut short meanwhile).
template <typename Sink> int copy_bytes(int fd, off_t *at, off_t end, const Sink &sink) {
  char buffer[65536];
  while (*at < end) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(end - *at, static_cast<off_t>(sizeof buffer)));
    const ssize_t got = pread(fd, buffer, want, *at);
    if (got < 0) return errno != 0 ? errno : EIO;
    if (got == 0) return -1;
    if (const int error = sink(buffer, static_cast<std::size_t>(got))) return error;
    *at += got;
  }
  return 0;
}

// After the rename: bytes a client appended to the replaced file after the last look went to
// the file no longer in place; they are appended to the new one, as the client would have, and
// synced. A client that opened the file before the rename may write a moment later (its
// process was not running meanwhile): when appends were seen in this replacement, the file is
// looked at once more after a pause, and again while the looks find more. The rename is done,
// so nothing here can fail the replacement: what cannot be carried over is lost, as it would
// have been without the looks.
void carry_late_appends(copied_source source, const std::string &target, bool appends_seen) {
  constexpr int LOOKS = 8;
  constexpr unsigned int PAUSE_US = 50000;
  int out = -1;
  bool grew = false;
  for (int look = 0; look < LOOKS && (look == 0 || grew || (look == 1 && appends_seen)); ++look) {
    if (look > 0) my_usleep(PAUSE_US);
    struct stat st;
    grew = fstat(source.fd, &st) == 0 && st.st_size > source.size;
    if (!grew) continue;
    if (out < 0) out = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out < 0) break;
    const int result =
        copy_bytes(source.fd, &source.size, st.st_size, [out](const char *data, std::size_t size) {
          return write_all(out, data, size) ? 0 : (errno != 0 ? errno : EIO);
        });
    if (result != 0) break;
  }
  if (out < 0) return;
  fsync(out);
  close(out);
}

} // namespace

durable_replacement::durable_replacement(const char *target, const char *temp_name,
                                         replace_options options)
    : target_(options.follow_link ? link_target(target) : std::string(target)),
      temp_(path_beside(target_, temp_name)), keep_owner_(options.keep_owner) {}

durable_replacement::~durable_replacement() {
  abandon();
}

bool durable_replacement::fail(replace_step step, int error) {
  failed_ = step;
  error_ = error != 0 ? error : EIO;
  return false;
}

bool durable_replacement::create() {
  out_ = std::fopen(temp_.c_str(), "wb");
  if (!out_) return fail(replace_step::create, errno);
  created_ = true;
  if (keep_owner_) copy_ownership(out_, target_);
  return true;
}

bool durable_replacement::write(const char *data, std::size_t size) {
  if (failed_ != replace_step::none) return false;
  if (!out_) return fail(replace_step::create, EBADF); // not created
  // errno is the caller's again after a write that succeeded: a read error it is about to
  // report must not be lost to our reset.
  const int saved = errno;
  errno = 0;
  if (std::fwrite(data, 1, size, out_) != size) return fail(replace_step::write, errno);
  errno = saved;
  return true;
}

bool durable_replacement::sync() {
  if (failed_ != replace_step::none) return false;
  if (!out_) return fail(replace_step::create, EBADF); // not created
  errno = 0;
  if (std::ferror(out_) || std::fflush(out_) != 0 || fsync(fileno(out_)) != 0)
    return fail(replace_step::write, errno);
  return true;
}

copy_commit durable_replacement::commit_copy_of(copied_source source) {
  // The copy is synced before each look, so that only the rename follows the last one (commit's
  // own sync finds nothing left to do). A client appending all the time would be chased for
  // ever: after a few rounds the copy is renamed as it stands, and what came meanwhile is
  // carried over after the rename (see carry_late_appends).
  constexpr int LOOKS = 4;
  bool appends_seen = false;
  for (int look = 1; sync(); ++look) {
    struct stat st;
    if (fstat(source.fd, &st) != 0) {
      fail(replace_step::write, errno);
      break;
    }
    if (st.st_size < source.size ||
        (st.st_size == source.size && !same_time(st.st_mtim, source.mtime))) {
      abandon();
      return copy_commit::source_changed;
    }
    if (st.st_size == source.size || look == LOOKS) {
      if (!commit()) return copy_commit::failed;
      carry_late_appends(source, target_, appends_seen);
      return copy_commit::committed;
    }
    // Appended since it was read: the added bytes, up to the size just seen.
    appends_seen = true;
    const int carried =
        copy_bytes(source.fd, &source.size, st.st_size, [this](const char *data, std::size_t size) {
          return write(data, size) ? 0 : error_;
        });
    if (carried > 0) {
      fail(replace_step::write, carried);
      break;
    }
    if (carried < 0) { // cut short meanwhile
      abandon();
      return copy_commit::source_changed;
    }
    source.mtime = st.st_mtim;
  }
  abandon();
  return copy_commit::failed;
}

bool durable_replacement::commit() {
  if (failed_ == replace_step::none && !out_) fail(replace_step::create, EBADF); // not created
  if (failed_ != replace_step::none) {
    abandon();
    return false;
  }
  std::FILE *out = out_;
  out_ = nullptr;
  if (!close_durably(out)) {
    fail(replace_step::write, errno);
    abandon();
    return false;
  }
  if (!rename_durably(temp_.c_str(), target_.c_str())) {
    fail(replace_step::rename, errno);
    abandon();
    return false;
  }
  created_ = false; // the temporary file is the target now
  return true;
}

void durable_replacement::abandon() {
  if (out_) {
    std::fclose(out_);
    out_ = nullptr;
  }
  if (created_) {
    unlink(temp_.c_str());
    created_ = false;
  }
}

bool replace_file(const char *target, const char *temp_name, const std::string &content,
                  replace_options options, int *error) {
  durable_replacement replacement(target, temp_name, options);
  if (replacement.create() && replacement.write(content) && replacement.commit()) return true;
  *error = replacement.error();
  replacement.abandon();
  return false;
}

void remove_stale_temp(const std::string &path) {
  if (removed_if_regular(path.c_str())) sync_directory_of(path.c_str());
}

void remove_stale_temps(const char *dir, bool (*is_temp)(const char *name)) {
  DIR *d = opendir(dir);
  if (!d) return;
  const std::string here(dir);
  bool removed = false;
  while (const dirent *e = readdir(d)) {
    if (!is_temp(e->d_name)) continue;
    const std::string path = here == "." ? std::string(e->d_name) : here + "/" + e->d_name;
    if (removed_if_regular(path.c_str())) removed = true;
  }
  closedir(d);
  if (removed) sync_directory_of(here == "." ? "." : (here + "/.").c_str());
}
