// Where a file really is: the target of a symbolic link that names it, and the names placed
// beside it. A shared file that the user linked into our directory is locked, copied and
// replaced where it really is, so that the rename replacing it stays within its file system
// and the link stays a link.
#pragma once

#include <string>

// The file a name stands for: the target of a symbolic link (followed through every link),
// else the name itself.
std::string link_target(const char *file);

// The file `name` in the directory of `file` (a path, or a bare name in the current directory,
// which gives the bare `name`).
std::string path_beside(const std::string &file, const char *name);
