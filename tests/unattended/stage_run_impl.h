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
    // The stop must come after the lock is free (a stop while the program still waits ends
    // the wait without the record) and before the program could reach the next stage. So the
    // program is held still while the lock goes and the signal is sent to its main thread,
    // which waits for the lock: when it runs on, it handles the SIGINT first, and then finds
    // the lock free. Sent to the process, the signal could be taken by a sieve or device
    // worker, whose handler may count it only after the main thread has recorded the stage
    // and started the next one.
    const bool paused = r.waited && stop && c.pause();
    std::filesystem::remove(lock);
    if (paused) {
      c.signal_main_thread(SIGINT);
      c.resume();
      c.wait_for("received signal \"SIGINT\"\n", 10000);
    }
    r.status = c.wait(60000);
    r.out = c.out();
  }
  return r;
}

} // namespace unattended
