// Work added while the program runs: users and tools write new lines into the addition file
// ("worktodo.add"); once a check has seen it at two checks in a row, its whole content is
// appended to the work file (through a copy that replaces it) and it is deleted.
#pragma once

// Failure codes of process_add_file; each one switches the feature off until restart.
enum : int {
  ADD_FILE_OK = 0,
  ADD_FILE_NO_WORK_FILE = 3, // the work file cannot be opened for appending, read, locked or
                             // copied
  ADD_FILE_NO_DELETE = 6,    // the add file cannot be deleted after its content was appended
  ADD_FILE_NO_READ = 7,      // the add file cannot be read to its end or locked
  ADD_FILE_NO_WRITE = 8,     // the copy took fewer bytes than were read, or cannot replace the
                             // work file
};

// One check. `state` is add_file_state of the run-state record: 0 nothing pending, 1 the file
// was present at the last check. The first sighting only waits (state 1); the second appends
// the file byte for byte, under the locks of both files, and deletes it (state 0). An absent
// file sets the state to 0. At verbosity >= 2 the check reports what it found and did.
//
// The append is made in a copy of the work file ("__worktodo__.tmp" beside its real place,
// with its permission bits, owner and group), synced and renamed over it; a work file we may
// not write is left alone (code 3). On every failure our copy is removed and the add file
// stays.
int process_add_file(const char *work_file, const char *add_file, int *state, int verbosity);
