// The host device as the binary sees it: its workers follow the cores the process may run on.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "integration/kavrin_run.h"

namespace {

// The host device has as many multiprocessors (workers) as the cores the process may run on:
// under a narrowed affinity mask (taskset, a container's cpuset) it starts no workers that
// would only take turns. The mask is inherited by the child through fork and exec.
TEST(HostDevice, WorkersFollowTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    if (cpus.size() < n) GTEST_SKIP() << "needs " << n << " usable cores";
    SCOPED_TRACE(std::to_string(n) + " cores");
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (std::size_t i = 0; i < n; ++i)
      CPU_SET(cpus[i], &narrow);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    testsupport::temp_dir dir;
    dir.write("kavrin.ini", e2e::quick_ini());
    // No work file: the run ends after the device report and the self-test. An empty
    // KAVRIN_HOST_THREADS leaves the count to the device.
    const auto r = testsupport::run_program(e2e::binary_path(e2e::build::classes_4620), {},
                                            dir.path(), {"KAVRIN_HOST_THREADS="});
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_NE(r.out.find("  number of multiprocessors " + std::to_string(n) + "\n"),
              std::string::npos)
        << r.out;
  }
}

} // namespace
