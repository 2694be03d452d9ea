// Running a stage of a large assignment quickly: the test gives the stage a checkpoint that
// records every class as done, so the program only reports the range and records it, and
// holds the work file's lock so that the program waits before that record. Then, with the
// program held still, the lock is released and SIGINT sent: it records the stage and stops
// before the next one.
#pragma once

#include <string>

#include "support/process.h"
#include "unattended/fixture.h"

namespace unattended {

struct stage_result {
  int status = -1;
  std::string out;
  bool waited = false;   // the stage's checkpoint went away while the lock was held
  std::string work_seen; // the work file at that moment
};

// The checkpoint of exponent's range bit_min..bit_max with its last class done.
void write_finished_checkpoint(const testsupport::temp_dir &dir, const build &b,
                               unsigned int exponent, int bit_min, int bit_max, int factors = 0);

// Runs `b` in `dir` through one stage as described above; `while_waiting` runs while the
// program waits for the lock (after the stage, before its record). Without `stop` no signal
// is sent, and the program goes on after the record.
template <typename F>
stage_result run_gated_stage(const build &b, const testsupport::temp_dir &dir,
                             unsigned int exponent, bool stop, F while_waiting);
stage_result run_gated_stage(const build &b, const testsupport::temp_dir &dir,
                             unsigned int exponent);

// The checkpoint name of an exponent.
std::string checkpoint_file(unsigned int exponent);

} // namespace unattended

#include "unattended/stage_run_impl.h"
