// Test support: start a program as a child process with its standard output and error on
// given descriptors, standard input from /dev/null, in a given directory, with extra
// environment entries, and with default actions for SIGINT and SIGTERM whatever the test
// runner has set.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Returns the child's pid; throws std::runtime_error when it cannot be started. The caller
// closes its copies of the two descriptors.
pid_t spawn_program(const std::string &program, const std::vector<std::string> &args,
                    const std::string &dir, const std::vector<std::string> &env, int out_fd,
                    int err_fd);

} // namespace testsupport
