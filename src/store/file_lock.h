// Lock files shared with the assignment clients that read and write our files while we run:
// the lock of a file is a file named after it with ".lck" added ("worktodo.txt.lck",
// "results.txt.lck"), created exclusively (O_CREAT|O_EXCL; ours by an exclusive link of a file
// already naming us) and deleted by its holder when done. We take
// it around every rewrite of the work file, every merge of the addition file and every append
// to a results file, so that nothing we write can fall between a client's read and its
// rewrite, and nothing a client writes can fall between ours.
#pragma once

#include <csignal>
#include <string>

// Retry interval of every wait for a lock, and when a wait is reported: once after the first
// notice interval and again after every repeat interval. The clients hold their locks across
// network calls of several minutes and wait for ours without a limit, so we never give up
// either. Tests shorten the intervals.
inline constexpr unsigned int LOCK_RETRY_MS = 100;
inline constexpr unsigned int LOCK_NOTICE_MS = 60000;
inline constexpr unsigned int LOCK_REPEAT_MS = 600000;
void set_lock_timing(unsigned int retry_ms, unsigned int notice_ms, unsigned int repeat_ms);

// The stop counter that ends a wait: while it is non-zero, acquire() gives up and returns
// lock_status::stopped (an orderly stop must not hang behind a client's lock). Null: never.
void set_lock_stop_flag(const volatile std::sig_atomic_t *stop);

enum class lock_status {
  held,    // the lock file is ours now
  stopped, // a stop was requested while another holder kept it
  failed,  // the lock file cannot be created at all (e.g. the directory is not writable)
};

// The lock of a file that is a symbolic link lies beside the link's target (store/paths.h):
// a shared file that the user linked into our directory is locked where it really is, under
// the lock its other users take.

// Removes the lock of `file` if an ended kavrin process left it behind (see file_lock), so
// that a client waiting for it is not kept waiting after a crash. Other locks stay.
void release_stale_lock(const char *file);

// The lock of one file. It is released when the object goes away, and only if this object
// created the lock file: a lock we waited for in vain stays with its holder. The one exception
// is a lock that an earlier kavrin process took and never released because it was killed:
// it names that process, and acquire() removes it once the process is gone.
class file_lock {
public:
  explicit file_lock(const char *file);
  ~file_lock();
  file_lock(const file_lock &) = delete;
  file_lock &operator=(const file_lock &) = delete;

  // Creates the lock file, retrying while another holder has it, until it is ours or a stop
  // is requested. A wait past the notice interval prints which lock holds us up.
  lock_status acquire();

  // Prints why acquire() did not get the lock: one warning naming the lock and the file left
  // unchanged, without a line end of its own, so callers end it as their messages require.
  void print_failure(lock_status status) const;

  // The reason of a failed creation, for callers that print their own message.
  int error() const { return error_; }
  const std::string &lock_name() const { return lock_name_; }

private:
  std::string file_;
  std::string lock_name_;
  bool held_ = false;
  int error_ = 0; // errno of a failed creation
};
