// Making what we wrote survive a power cut: a file's content is on disk before we act on it
// (replace a file with it, or delete the file whose content it now holds), and a name that a
// rename, a creation or a removal changed is on disk before we rely on it.
#pragma once

#include <cstdio>

// Flushes, fsyncs and closes `file`; false if any earlier write, the flush, the sync or the
// close failed (errno then holds the reason, EIO when stdio kept none). The file is closed in
// every case.
bool close_durably(std::FILE *file);

// Writes all `size` bytes to `fd` with write(), again after an interruption; false on failure,
// with errno set (EIO for a write that took nothing).
bool write_all(int fd, const char *data, std::size_t size);

// fsyncs the directory that holds `path` (the current directory for a bare name), so that a
// rename to `path`, its creation or a removal beside it reaches the disk. False on failure,
// with errno set.
bool sync_directory_of(const char *path);

// Renames `from` to `to` (replacing what `to` named) and syncs the directory of `to` so that the
// new name is on disk; a failed sync is no failure, the rename being in place. False when the
// rename fails, with errno set.
bool rename_durably(const char *from, const char *to);
