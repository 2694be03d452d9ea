// The lock files themselves: a held lock names this process (so that a later run can tell a
// lock a killed run of ours left from a client's), it lies beside the real file when the name
// is a symbolic link (where the file's other users take it), and it goes when released.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/file_lock.h"
#include "support/capture.h"
#include "support/process.h"

namespace {

TEST(FileLock, HeldLockNamesThisProcessUntilReleased) {
  testsupport::temp_dir dir;
  testsupport::scoped_chdir in_dir(dir.path());
  dir.write("worktodo.txt", "");
  {
    file_lock lock("worktodo.txt");
    ASSERT_EQ(lock.acquire(), lock_status::held);
    EXPECT_EQ(dir.read("worktodo.txt.lck"),
              "kavrin " + std::to_string(static_cast<long>(getpid())) + "\n");
  }
  EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
}

TEST(FileLock, LockOfALinkLiesBesideItsTarget) {
  testsupport::temp_dir dir;
  std::filesystem::create_directory(dir.file("client"));
  dir.write("client/worktodo.txt", "");
  ASSERT_EQ(symlink("client/worktodo.txt", dir.file("worktodo.txt").c_str()), 0);
  testsupport::scoped_chdir in_dir(dir.path());
  {
    file_lock lock("worktodo.txt");
    EXPECT_EQ(lock.lock_name(),
              std::filesystem::canonical(dir.file("client/worktodo.txt")).string() + ".lck");
    ASSERT_EQ(lock.acquire(), lock_status::held);
    EXPECT_TRUE(dir.exists("client/worktodo.txt.lck"));
    EXPECT_FALSE(dir.exists("worktodo.txt.lck"));
  }
  EXPECT_FALSE(dir.exists("client/worktodo.txt.lck"));
}

} // namespace
