// The check for the work addition file and the merge into the work file. The content is
// appended unparsed, in 512-byte pieces, to a copy of the work file that then replaces it (a
// durable replacement, store/replace.h); the add file is deleted only after the merged work
// file has reached the disk, so no step of the merge can lose a line or leave a half-added one.
#include "work/add_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "store/durable.h"
#include "store/file_lock.h"
#include "store/replace.h"
#include "work/work_rewrite.h" // WORK_TEMP_FILE

namespace {

const char disabled_line[] = "         Disabled worktodo.add feature until restart of kavrin!\n";

int lock_failure(const file_lock &lock, lock_status status, int code) {
  lock.print_failure(status);
  std::printf("\n%s", disabled_line);
  return code;
}

// "could not <what> "<file>": <reason>" on a line of its own, then the line that says the
// merge is off; returns `code`.
int warn(const char *what, const char *file, int error, int code) {
  std::printf("WARNING: process_add_file() could not %s \"%s\": %s\n%s", what, file,
              std::strerror(error != 0 ? error : EIO), disabled_line);
  return code;
}

// After a failed copy step: the files still open are closed and our copy goes.
void discard(std::FILE *add, std::FILE *in, durable_replacement &copy) {
  if (add) std::fclose(add);
  if (in) std::fclose(in);
  copy.abandon();
}

// Writes the work file's content and then everything `add` holds into `copy`, closes the two
// files read and puts the copy in place of the work file. A work file whose last line was left
// open (by an editor or a client) gets its line end first: appending straight after it would
// join that line and the first added one into one invalid line, losing both assignments.
int copy_and_append(std::FILE *add, std::FILE *in, durable_replacement &copy, const char *work_file,
                    const char *add_file) {
  char buffer[512];
  std::size_t n;
  int last = '\n';
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    last = static_cast<unsigned char>(buffer[n - 1]);
    if (!copy.write(buffer, n)) {
      discard(add, in, copy);
      return warn("write to", work_file, copy.error(), ADD_FILE_NO_WRITE);
    }
  }
  if (std::ferror(in)) {
    const int error = errno;
    discard(add, in, copy);
    return warn("read from", work_file, error, ADD_FILE_NO_WORK_FILE);
  }
  std::fclose(in);
  in = nullptr;
  if (last != '\n' && !copy.write("\n", 1)) {
    discard(add, in, copy);
    return warn("write to", work_file, copy.error(), ADD_FILE_NO_WRITE);
  }
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, add)) > 0) {
    if (!copy.write(buffer, n)) {
      discard(add, in, copy);
      return warn("write to", work_file, copy.error(), ADD_FILE_NO_WRITE);
    }
  }
  if (!std::feof(add)) {
    const int error = errno;
    discard(add, in, copy);
    return warn("read from", add_file, error, ADD_FILE_NO_READ);
  }
  std::fclose(add);
  // Buffered data meets a full disk only here.
  if (copy.commit()) return ADD_FILE_OK;
  if (copy.failed_step() == replace_step::rename) {
    std::printf("WARNING: process_add_file() could not rename \"%s\" to \"%s\": %s\n%s",
                copy.temp().c_str(), work_file, std::strerror(copy.error()), disabled_line);
    return ADD_FILE_NO_WRITE;
  }
  return warn("write to", work_file, copy.error(), ADD_FILE_NO_WRITE);
}

// The merge under both locks: the work file's content and the add file's go into a copy
// beside the work file's real place, which then replaces it in one rename; only then is the
// add file deleted. A cut at any moment leaves the old work file with the add file, or the
// merged one, with or without it (merged again then: the client's lines twice, none lost).
int merge(std::FILE *add, const char *work_file, const char *add_file) {
  // The work file must take our writes as it would an append: a work file the user made
  // read-only is not to be replaced behind their back by a rename. Opened as an append would
  // open it, created when missing.
  const int probe = open(work_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (probe < 0) {
    const int error = errno;
    std::fclose(add);
    return warn("open", work_file, error, ADD_FILE_NO_WORK_FILE);
  }
  close(probe);

  // The merged work file is on disk, its directory synced, before the add file's removal can
  // be.
  durable_replacement copy(work_file, WORK_TEMP_FILE, {.follow_link = true, .keep_owner = true});
  std::FILE *in = std::fopen(copy.target().c_str(), "rb");
  if (!in) {
    const int error = errno;
    std::fclose(add);
    return warn("open", work_file, error, ADD_FILE_NO_WORK_FILE);
  }
  if (!copy.create()) {
    std::fclose(add);
    std::fclose(in);
    return warn("open", copy.temp().c_str(), copy.error(), ADD_FILE_NO_WORK_FILE);
  }
  return copy_and_append(add, in, copy, work_file, add_file);
}

} // namespace

int process_add_file(const char *work_file, const char *add_file, int *state, int verbosity) {
  if (verbosity >= 2) std::printf("checking for \"%s\"... ", add_file);
  std::FILE *add = std::fopen(add_file, "rb");
  if (!add) {
    if (verbosity >= 2) std::printf("not found\n");
    *state = 0;
    return ADD_FILE_OK;
  }
  if (verbosity >= 2) std::printf("found!\n");
  ++*state;
  std::fclose(add);
  if (*state <= 1) {
    if (verbosity >= 2) std::printf("  -> will wait until next check of \"%s\"\n", add_file);
    return ADD_FILE_OK;
  }

  if (verbosity >= 2) std::printf("  -> adding \"%s\" to \"%s\" now\n", add_file, work_file);
  *state = 0;

  file_lock work_lock(work_file);
  lock_status status = work_lock.acquire();
  if (status != lock_status::held) return lock_failure(work_lock, status, ADD_FILE_NO_WORK_FILE);
  file_lock add_lock(add_file);
  status = add_lock.acquire();
  if (status != lock_status::held) return lock_failure(add_lock, status, ADD_FILE_NO_READ);

  // Opened again under the lock: a client may have replaced the file while we waited, or
  // taken it away again, which leaves nothing to merge.
  add = std::fopen(add_file, "rb");
  if (!add) return ADD_FILE_OK;
  const int result = merge(add, work_file, add_file);
  if (result != ADD_FILE_OK) return result;

  if (std::remove(add_file) != 0) return warn("delete", add_file, errno, ADD_FILE_NO_DELETE);
  // The merged work file is on disk (its directory was synced); the removal is made durable
  // here.
  sync_directory_of(add_file);
  return ADD_FILE_OK;
}
