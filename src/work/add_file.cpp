// The check for the work addition file and the merge into the work file. The content is
// appended unparsed, in 512-byte pieces; the add file is deleted only after the appended
// content has reached the disk, so no step of the merge can lose a line.
#include "work/add_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "work/durable_close.h"
#include "work/file_lock.h"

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

// True when the file's last byte is not a line end (an editor or client that left the last
// line open). Appending straight after it would join that line and the first added one into
// one invalid line, losing both assignments.
bool ends_inside_a_line(const char *file_name) {
  std::FILE *f = std::fopen(file_name, "rb");
  if (!f) return false;
  bool open_line = false;
  if (std::fseek(f, -1, SEEK_END) == 0) open_line = std::fgetc(f) != '\n';
  std::fclose(f);
  return open_line;
}

// Appends everything `add` still holds to `work` and closes both.
int append(std::FILE *add, std::FILE *work, const char *work_file, const char *add_file) {
  char buffer[512];
  std::size_t n;
  errno = 0;
  if (ends_inside_a_line(work_file) && std::fputc('\n', work) == EOF) {
    const int error = errno;
    std::fclose(add);
    std::fclose(work);
    return warn("write to", work_file, error, ADD_FILE_NO_WRITE);
  }
  while ((n = std::fread(buffer, 1, sizeof buffer, add)) > 0) {
    errno = 0;
    if (std::fwrite(buffer, 1, n, work) != n) {
      const int error = errno;
      std::fclose(add);
      std::fclose(work);
      return warn("write to", work_file, error, ADD_FILE_NO_WRITE);
    }
  }
  if (!std::feof(add)) {
    const int error = errno;
    std::fclose(add);
    std::fclose(work);
    return warn("read from", add_file, error, ADD_FILE_NO_READ);
  }
  std::fclose(add);
  // Buffered data meets a full disk only here.
  if (!close_durably(work)) return warn("write to", work_file, errno, ADD_FILE_NO_WRITE);
  return ADD_FILE_OK;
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
  std::FILE *work = std::fopen(work_file, "ab");
  if (!work) {
    const int error = errno;
    std::fclose(add);
    return warn("open", work_file, error, ADD_FILE_NO_WORK_FILE);
  }
  const int result = append(add, work, work_file, add_file);
  if (result != ADD_FILE_OK) return result;

  if (std::remove(add_file) != 0) return warn("delete", add_file, errno, ADD_FILE_NO_DELETE);
  // The merged lines are on disk; the removal of the add file must not reach it first (it
  // cannot: the work file was synced above), and it is made durable here.
  sync_directory_of(add_file);
  return ADD_FILE_OK;
}
