// Host backend: device faults injected for tests, so that the program's handling of a
// failing GPU can be exercised without one. The plan comes from KAVRIN_HOST_FAULT, a
// comma-separated list of entries:
//   <n>             the n-th kernel launch (counted from 1) faults: it runs nothing and,
//                   when its turn comes, leaves the sticky cudaErrorIllegalAddress
//   copy:<n>        the n-th copy (cudaMemcpy or cudaMemcpyAsync) faults the same way
//   bad-factor:<n>  the n-th factor a kernel reports is altered where the class run reads
//                   the results (see gpu/fault_injection.h)
// A malformed entry is reported on standard error and ignored.
#pragma once

#include <string>

namespace kavrin::host {

// Replaces the plan (and restarts its counters) with the one `text` describes; nullptr
// for none. Returns false if an entry was malformed (the others still apply).
bool set_fault_plan(const char *text, std::string *error = nullptr);

// Clears a device fault, for tests that go on after one. A GPU cannot do this: after an
// illegal address the process has to end.
void reset_device_fault();

// Counts one kernel launch or copy; true if the plan makes this one fault.
bool injected_launch_fault();
bool injected_copy_fault();

} // namespace kavrin::host
