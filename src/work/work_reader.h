// The work-file reader: the current assignment is always the first valid "Factor=" line of
// the work file, read afresh from the start for every new assignment.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "work/work_line.h"

// Results of get_next_assignment.
enum : int {
  ASSIGNMENT_FOUND = 0,
  ASSIGNMENT_NO_FILE = 1, // the work file cannot be opened for reading
  ASSIGNMENT_NONE = 2,    // no line of the file is a valid assignment
};

// The ignored lines of a work file already warned about, kept for a whole run so that each
// is reported once however often the file is read. A line is known by its text (without its
// line end) and by how many lines of the same text come before it, not by its number, so a
// rewrite that removes a line above it does not make it new.
class shown_lines {
public:
  // Starts a read of the file: the count of earlier lines of each text begins anew.
  void begin_read();
  // True for a line met for the first time in this run (it is recorded).
  bool first_time(const std::string &text);

private:
  std::unordered_set<std::string> seen_;
  std::unordered_map<std::string, unsigned> in_read_;
};

// Finds the first line of `work_file` that parses and passes check_assignment and sets the
// three outputs from it. At verbosity >= 1 every skipped line that is neither blank nor a
// comment is reported with its line number and the reason. `found`, if given, receives the
// whole parsed line (the key and the known factors too). With `shown`, a line reported by an
// earlier read is not reported again; one line per read then counts those left out.
int get_next_assignment(const char *work_file, unsigned int *exponent, int *bit_min, int *bit_max,
                        int verbosity, work_line *found = nullptr, shown_lines *shown = nullptr);
