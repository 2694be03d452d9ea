// A work file as a client may share it: worktodo.txt a symbolic link to client/worktodo.txt,
// which has the group's write permission and, when the test runs as root, another user's
// owner and group. The checks after a rewrite: the link is still a link, the target holds the
// new content with its mode and owner, and none of our temporary files or locks is left.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace testsupport {

struct linked_work_file {
  const temp_dir &dir;
  std::string target;
  bool root = geteuid() == 0;

  linked_work_file(const temp_dir &d, const std::string &content)
      : dir(d), target(d.file("client/worktodo.txt")) {
    std::filesystem::create_directory(dir.file("client"));
    dir.write("client/worktodo.txt", content);
    EXPECT_EQ(chmod(target.c_str(), 0664), 0);
    if (root) {
      EXPECT_EQ(chown(target.c_str(), 12345, 23456), 0); // another user's file
    }
    EXPECT_EQ(symlink("client/worktodo.txt", dir.file("worktodo.txt").c_str()), 0);
  }

  void expect_rewritten_to(const std::string &content) const {
    struct stat st;
    ASSERT_EQ(lstat(dir.file("worktodo.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.read("client/worktodo.txt"), content);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (root) {
      EXPECT_EQ(st.st_uid, 12345u);
      EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
    EXPECT_FALSE(dir.exists("client/__worktodo__.tmp"));
    EXPECT_FALSE(dir.exists("client/worktodo.txt.lck"));
  }
};

} // namespace testsupport
