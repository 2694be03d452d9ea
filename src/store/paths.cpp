// Symbolic links resolved with realpath, so that the result names the file itself even when a
// link is relative to a directory other than ours.
#include "store/paths.h"

#include <sys/stat.h>

#include <cstdlib>

std::string link_target(const char *file) {
  struct stat st;
  if (lstat(file, &st) != 0 || !S_ISLNK(st.st_mode)) return file;
  char *resolved = realpath(file, nullptr);
  if (!resolved) return file;
  std::string r = resolved;
  std::free(resolved);
  return r;
}

std::string path_beside(const std::string &file, const char *name) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return name;
  return file.substr(0, slash + 1) + name;
}
