// Replacing a file so that a crash or a power cut at any moment leaves either the old file or
// the new one, never a torn one: the new content goes into a temporary file beside the file it
// replaces, is flushed through to the disk, and is renamed over the file in one atomic step;
// the directory is synced after the rename, so that the new name is what a power cut leaves.
// On every failure the old file stays as it was and the temporary file, if this replacement
// created it, is removed. Each failure is reported by the step that failed and its errno; the
// callers print their own messages from them.
//
// The temporary files a write cut short by a crash left are swept at start-up (the sweep
// below), regular files of exactly the callers' names only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

struct replace_options {
  // A symbolic link at the target: the file it leads to is replaced (the copy lies beside
  // that file, so the rename stays within its file system), and the link stays a link.
  // Otherwise the link itself is replaced by the new file.
  bool follow_link;
  // The new file takes the replaced file's permission bits, owner and group, so that a client
  // sharing the file (its group's write permission, say) can still write it. A group or owner
  // we may not give (we are not root) stays ours. Otherwise, and when there is no file to
  // replace, the new file has the mode a new file gets (0666 less the umask).
  bool keep_owner;
};

// The file a copy is made from, as it was read: a descriptor open on it, the bytes of it the
// copy was made from, and its modification time when it had that size.
struct copied_source {
  int fd;
  off_t size;
  timespec mtime;
};

// Whether two modification times (st_mtim) are the same to the nanosecond.
inline bool same_time(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How commit_copy_of ended.
enum class copy_commit {
  committed,      // the copy, with what was appended meanwhile, is in place
  source_changed, // the source changed otherwise: nothing renamed, the copy must be made anew
  failed,         // as commit() failing
};

// The step of a replacement that failed.
enum class replace_step {
  none,   // nothing failed
  create, // the temporary file could not be created
  write,  // its content could not be written completely or synced (a full disk, say)
  rename, // it could not be renamed over the target
};

// One replacement of `target` by a temporary file named `temp_name` beside it. The steps are
// the caller's to order: create() makes the temporary file, write() fills it, commit() puts it
// in place; abandon() (also at destruction, when not committed) removes it again.
class durable_replacement {
public:
  durable_replacement(const char *target, const char *temp_name, replace_options options);
  ~durable_replacement();
  durable_replacement(const durable_replacement &) = delete;
  durable_replacement &operator=(const durable_replacement &) = delete;

  // The file replaced (the link's target when links are followed) and the temporary file.
  const std::string &target() const { return target_; }
  const std::string &temp() const { return temp_; }

  // Creates (or truncates) the temporary file. A name that leads elsewhere (a link) is written
  // through; false when it cannot be opened for writing (a directory of that name, say).
  bool create();

  // Appends `size` bytes to the temporary file. False when this or an earlier write failed;
  // later writes are skipped and commit() fails with the first write's error.
  bool write(const char *data, std::size_t size);
  bool write(const std::string &text) { return write(text.data(), text.size()); }

  // Syncs and closes the temporary file and renames it over the target, then syncs the
  // directory. A failed directory sync is no failure: the rename is in place, and only a power
  // cut before the directory reaches the disk could still bring back the old file. On failure
  // the temporary file is removed and the target is as it was.
  bool commit();

  // commit() for a copy made from the file it replaces, which others may append to without the
  // lock (an "echo >> file"): just before the rename the file is looked at again through
  // `source.fd`. Bytes appended to it since it was read are written to the copy as they are,
  // and it is looked at again, until it holds still (a few rounds at most); bytes that reach
  // the replaced file after the last look are appended to the new file after the rename. If it
  // shrank, or has the size it was read with but another modification time, it was changed
  // otherwise: nothing is renamed, the temporary file is removed, and source_changed asks for
  // the file to be read again and the copy made anew (create() starts it again).
  copy_commit commit_copy_of(copied_source source);

  // Closes and removes the temporary file this replacement created (unlink: never a directory
  // of that name); the target is not touched.
  void abandon();

  // The errno of the failed step (EIO where the system kept none), and which step it was.
  int error() const { return error_; }
  replace_step failed_step() const { return failed_; }

private:
  bool fail(replace_step step, int error);
  bool sync();

  std::string target_;
  std::string temp_;
  bool keep_owner_;
  std::FILE *out_ = nullptr;
  bool created_ = false;
  int error_ = 0;
  replace_step failed_ = replace_step::none;
};

// The whole replacement at once: `content` replaces `target` through `temp_name` beside it.
// False on failure, with *error set to its errno.
bool replace_file(const char *target, const char *temp_name, const std::string &content,
                  replace_options options, int *error);

// Deletes `path` if it is a regular file (a link or a directory of that name is not ours) and
// syncs its directory when it did. For a temporary file a crash left beside a file.
void remove_stale_temp(const std::string &path);

// Deletes every regular file in `dir` whose name `is_temp` accepts, and syncs the directory
// once when it deleted any. Names in "." are used bare.
void remove_stale_temps(const char *dir, bool (*is_temp)(const char *name));
