// The copy that replaces the work file. Every change of the work file (a finished
// assignment's line removed or rewritten, added work merged) is written into a copy beside it
// and renamed over it, so that a crash or a power cut at any moment leaves either the old or
// the new file, never a half-changed one. The copy lies beside the file's real place (the
// target of a symbolic link), so that the rename stays within one file system and the link
// stays a link.
#pragma once

#include <cstdio>
#include <string>

inline constexpr char WORK_TEMP_FILE[] = "__worktodo__.tmp";

// The name of the copy beside `file` (a path, or a bare name in the current directory).
std::string work_temp_beside(const std::string &file);

// Gives the copy the original's permission bits, owner and group. A group or owner we may not
// give (we are not root) stays ours; the bits are ours to set in any case. Nothing happens
// when the original cannot be looked at.
void copy_ownership(std::FILE *copy, const std::string &original);
