// posix_spawn with the file actions and signal defaults every test child needs.
#include "support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstring>
#include <stdexcept>

// Starts a child through posix_spawn with a prepared environment, arguments, descriptors,
// directory and signal state. These changes are applied in the child before the program is
// executed, so the test process keeps its own settings. A failure to start is thrown as an
// exception after the spawn objects are released.
extern char **environ;

namespace testsupport {

pid_t spawn_program(const std::string &program, const std::vector<std::string> &args,
                    const std::string &dir, const std::vector<std::string> &env, int out_fd,
                    int err_fd) {
  // The inherited environment without the variables the test sets: getenv returns the first
  // of two entries of one name, so an inherited KAVRIN_HOST_THREADS would win over the test's.
  auto set_by_test = [&env](const char *entry) {
    for (const auto &e : env) {
      const size_t name = e.find('=');
      // The comparison includes the '=', so setting AB does not remove an inherited ABC.
      if (name != std::string::npos && std::strncmp(entry, e.c_str(), name + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> envs;
  for (char **e = environ; *e; ++e) {
    if (!set_by_test(*e)) envs.emplace_back(*e);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  // Pointers are taken once the strings are complete, since growing the vector could move them.
  std::vector<char *> envp;
  for (auto &e : envs)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  // The directory changes before the program is executed, so a relative program path is resolved
  // from dir.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the signal set and mask stored above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

} // namespace testsupport
