// The copy of the work file: its name beside the file, and the permission bits, owner and group
// it takes over, so that a client sharing the file (its group's write permission, say) can still
// write it after we replaced it.
#include "work/work_copy.h"

#include <sys/stat.h>
#include <unistd.h>

std::string work_temp_beside(const std::string &file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return WORK_TEMP_FILE;
  return file.substr(0, slash + 1) + WORK_TEMP_FILE;
}

void copy_ownership(std::FILE *copy, const std::string &original) {
  struct stat st;
  if (stat(original.c_str(), &st) != 0) return;
  const int fd = fileno(copy);
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not permitted: the copy keeps our owner and group.
  }
  fchmod(fd, st.st_mode & 07777);
}
