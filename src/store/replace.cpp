// The replacement through stdio: the temporary file is written with fwrite, and close_durably
// flushes, syncs and closes it, so that a write error of buffered data (which stdio reports
// only at the flush) fails the replacement like any other. The first failed write's errno is
// kept: a later flush or the close would report none.
#include "store/replace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    fail(replace_step::rename, errno);
    abandon();
    return false;
  }
  created_ = false; // the temporary file is the target now
  sync_directory_of(target_.c_str());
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
