// Appending a record to a file that others read line by line (the results files): the record
// is in the file whole, as a line of its own, or not at all. A write cut short by a full disk
// leaves no bytes of it behind, and a file that a crash or another writer left without a line
// end at its end gets one first, so that the record never runs on from someone else's bytes.
// Callers take the file's lock (store/file_lock.h) around the append.
#pragma once

#include <string>

// Appends `text` to `path` (created with mode 0666 less the umask when missing; a symbolic
// link is written through), preceded by a line end when the file is not empty and does not end
// with one, and syncs the file and its directory. On any failure the file is cut back to the
// size it had and synced, and false is returned with *error set to the errno of the first step
// that failed (EIO where the system kept none).
bool append_whole(const char *path, const std::string &text, int *error);
