// The texts the work addition check prints at verbosity 2, and two work lines, shared by the
// tests of the check and of its schedule.
#pragma once

#include <string>

namespace add_file_texts {

inline const std::string a59 = "Factor=66362159,60,61\n";
inline const std::string a61 = "Factor=66362161,70,71\n";
inline const std::string checking = "checking for \"worktodo.add\"... ";
inline const std::string not_found = checking + "not found\n";
inline const std::string waiting =
    checking + "found!\n  -> will wait until next check of \"worktodo.add\"\n";
inline const std::string adding =
    checking + "found!\n  -> adding \"worktodo.add\" to \"worktodo.txt\" now\n";

} // namespace add_file_texts
