// Lock files shared with the assignment clients that append work to our files while we run:
// the lock of a file is a file named after it with ".lck" added ("worktodo.txt.lck"), created
// with O_CREAT|O_EXCL and deleted by its holder when done. We take it around every rewrite of
// the work file and every merge of the addition file, so that a line a client appends cannot
// fall between our read and our replace or delete.
#pragma once

#include <string>

// Retry interval and give-up bound of every wait for a lock, in milliseconds. The defaults,
// 100 ms and 60 s, outlast any client's short append; tests shorten them.
inline constexpr unsigned int LOCK_RETRY_MS = 100;
inline constexpr unsigned int LOCK_GIVE_UP_MS = 60000;
void set_lock_timing(unsigned int retry_ms, unsigned int give_up_ms);

enum class lock_status {
  held,      // the lock file is ours now
  timed_out, // another holder kept it for the whole bound
  failed,    // the lock file cannot be created at all (e.g. the directory is not writable)
};

// The lock of one file. It is released when the object goes away, and only if this object
// created the lock file: a lock we waited for in vain stays with its holder. The one exception
// is a lock that an earlier kavrin process took and never released because it was killed:
// it names that process, and acquire() removes it once the process is gone.
// Removes the lock of `file` if an ended kavrin process left it behind (see file_lock), so
// that a client waiting for it is not kept waiting after a crash. Other locks stay.
void release_stale_lock(const char *file);

class file_lock {
public:
  explicit file_lock(const char *file);
  ~file_lock();
  file_lock(const file_lock &) = delete;
  file_lock &operator=(const file_lock &) = delete;

  // Creates the lock file, retrying while it exists, up to the give-up bound.
  lock_status acquire();

  // Prints why acquire() did not get the lock: one warning naming the lock and the file left
  // unchanged, without a line end of its own, so callers end it as their messages require.
  void print_failure(lock_status status) const;

private:
  std::string file_;
  std::string lock_name_;
  bool held_ = false;
  int error_ = 0; // errno of a failed creation
};
