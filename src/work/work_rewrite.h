// Recording finished work in the work file: the line of a finished assignment is removed, a
// partly finished one gets its bit_min raised. The file is copied line by line into
// "__worktodo__.tmp" with that one line changed, and the copy then replaces the work file in
// one atomic rename, under the work file's lock. Lines a client appends without the lock while
// the copy is made are carried into it (store/replace.h, commit_copy_of).
#pragma once

// The copy that replaces the work file, beside the file's real place (the target of a symbolic
// link). Every change of the work file (a finished assignment's line removed or rewritten, added
// work merged) is written into it and renamed over the file (store/replace.h).
inline constexpr char WORK_TEMP_FILE[] = "__worktodo__.tmp";

// Results of modify_assignment.
enum : int {
  MODIFY_DONE = 0,         // the work file holds the edited copy
  MODIFY_NO_WORK_FILE = 3, // the work file cannot be read, or its lock cannot be taken
  MODIFY_NO_TEMP_FILE = 4, // the copy cannot be created
  MODIFY_NOT_FOUND = 5,    // no line matches
  MODIFY_NO_REPLACE = 6,   // the copy cannot be renamed over the work file
  MODIFY_STOPPED = 7,      // a stop was requested while a client held the work file's lock
  MODIFY_WRITE_FAILED = 8, // the copy cannot be written completely (a full disk, say)
};

// The reason (an errno value) of the last failure of modify_assignment; 0 when it has none
// (the assignment was not found).
int modify_error_number();

// Deletes the copy "__worktodo__.tmp" beside the work file (its link target) that a rewrite
// cut short by a crash or a power cut left (a regular file only). At start-up, before the lock
// is needed.
void remove_stale_work_temp(const char *work_file);

// Changes the first line of `work_file` that parses as exponent, bit_min, bit_max (key and tail
// are not compared). With bit_min < new_bit_min < bit_max the line is rewritten with
// new_bit_min, keeping its key and tail; otherwise it is removed, together with the comment and
// blank lines that lead up to it (see the drop start in the source); lines of other work types
// and invalid lines are kept. A symbolic link is rewritten at its target, and the copy gets
// the original's permission bits, owner and group. On any result but 0 the work file is
// unchanged and the copy, if one was made, removed. After the rename the directory is synced,
// so that the new work file, not the old one, is what a power cut leaves. Prints only when the
// lock cannot be taken.
int modify_assignment(const char *work_file, unsigned int exponent, int bit_min, int bit_max,
                      int new_bit_min);

// modify_assignment with new bit_min 0: removes the assignment's line.
int clear_assignment(const char *work_file, unsigned int exponent, int bit_min, int bit_max);
