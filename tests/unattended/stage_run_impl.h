// The template part of stage_run.h.
#pragma once

#include <csignal>
#include <filesystem>

#include "support/child.h"

namespace unattended {

template <typename F>
stage_result run_gated_stage(const build &b, const testsupport::temp_dir &dir,
                             unsigned int exponent, bool stop, F while_waiting) {
  stage_result r;
  const std::string lock = dir.file("worktodo.txt.lck");
  dir.write("worktodo.txt.lck", "");
  {
    child c(b.path, {}, dir.path());
    r.waited =
        c.wait_until([&] { return !dir.exists(checkpoint_file(exponent)); }, 120000) && !c.exited();
    if (r.waited) {
      r.work_seen = dir.read("worktodo.txt");
      while_waiting();
    }
    // The lock goes first and the signal right after it: a stop while the program still waits
    // would end the wait without the record. The program, asleep between tries, records the
    // stage long before it could reach the next one, and the signal is there by then.
    std::filesystem::remove(lock);
    if (r.waited && stop) {
      c.signal(SIGINT);
      c.wait_for("received signal \"SIGINT\"\n", 10000);
    }
    r.status = c.wait(60000);
    r.out = c.out();
  }
  return r;
}

} // namespace unattended
