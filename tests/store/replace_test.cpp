// The durable replacement of a file: where the temporary file lies and what the new file is
// (content, mode, owner, a symbolic link followed or replaced), each failing step with its
// errno and what it leaves on disk (the old file untouched, no temporary file of ours), and
// the sweep of temporary files a crash left (regular files of our names only).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/replace.h"
#include "support/capture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr replace_options follow_and_keep{.follow_link = true, .keep_owner = true};
constexpr replace_options plain{.follow_link = false, .keep_owner = false};

mode_t mode_of(const std::string &path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool replace(const char *target, const std::string &content, replace_options options) {
  durable_replacement r(target, "f.tmp", options);
  return r.create() && r.write(content) && r.commit();
}

TEST(DurableReplacement, ReplacesTheFileItself) {
  testsupport::temp_dir dir;
  testsupport::scoped_chdir in_dir(dir.path());
  dir.write("f", "old\n");
  ASSERT_EQ(chmod(dir.file("f").c_str(), 0640), 0);
  // A file that must keep its mode, and one of our own that gets a new file's mode.
  EXPECT_TRUE(replace("f", "new\n", follow_and_keep));
  EXPECT_EQ(dir.read("f"), "new\n");
  EXPECT_EQ(mode_of(dir.file("f")), 0640u);
  EXPECT_TRUE(replace("f", "newer\n", plain));
  EXPECT_EQ(dir.read("f"), "newer\n");
  EXPECT_EQ(mode_of(dir.file("f")), new_file_mode());
  EXPECT_FALSE(dir.exists("f.tmp"));
  // No file to replace yet: it is created, with a new file's mode whatever the options.
  EXPECT_TRUE(replace("g", "", follow_and_keep));
  EXPECT_TRUE(dir.exists("g"));
  EXPECT_EQ(dir.read("g"), "");
  EXPECT_EQ(mode_of(dir.file("g")), new_file_mode());
}

// Root may give the new file another user's owner and group; the test runs them only there.
TEST(DurableReplacement, KeepsOwnerAndGroupWhereAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file another owner";
  testsupport::temp_dir dir;
  testsupport::scoped_chdir in_dir(dir.path());
  dir.write("f", "old\n");
  ASSERT_EQ(chown(dir.file("f").c_str(), 12345, 23456), 0);
  EXPECT_TRUE(replace("f", "new\n", follow_and_keep));
  struct stat st;
  ASSERT_EQ(stat(dir.file("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
}

// A target that is a symbolic link into another directory: followed, the file there is
// replaced through a temporary file beside it and the link stays; not followed, the link
// itself is replaced by the new file and what it led to stays as it was.
TEST(DurableReplacement, SymbolicLinkFollowedOrReplaced) {
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "followed" : "replaced");
    testsupport::temp_dir dir;
    fs::create_directory(dir.file("client"));
    dir.write("client/f", "old\n");
    ASSERT_EQ(symlink("client/f", dir.file("f").c_str()), 0);
    testsupport::scoped_chdir in_dir(dir.path());
    durable_replacement r("f", "f.tmp", {.follow_link = follow, .keep_owner = true});
    EXPECT_EQ(r.target(), follow ? fs::canonical(dir.file("client/f")).string() : "f");
    EXPECT_EQ(r.temp(), follow ? fs::canonical(dir.file("client")).string() + "/f.tmp" : "f.tmp");
    ASSERT_TRUE(r.create() && r.write("new\n") && r.commit());
    EXPECT_EQ(fs::is_symlink(dir.file("f")), follow);
    EXPECT_EQ(dir.read("f"), "new\n");
    EXPECT_EQ(dir.read("client/f"), follow ? "new\n" : "old\n");
    EXPECT_FALSE(dir.exists("f.tmp"));
    EXPECT_FALSE(dir.exists("client/f.tmp"));
  }
}

// Each step made to fail: the step and its errno are reported, the old file is untouched, and
// no temporary file of ours is left (what stood at the temporary name before is not ours).
TEST(DurableReplacement, FailedStepsKeepTheOldFile) {
  struct failure_case {
    const char *name;
    const char *target;
    void (*arrange)(const testsupport::temp_dir &);
    std::size_t size; // bytes written
    replace_step step;
    int error;
  };
  const auto dev_full = [](const testsupport::temp_dir &d) {
    ASSERT_EQ(symlink("/dev/full", d.file("f.tmp").c_str()), 0);
  };
  const failure_case cases[] = {
      {"a directory at the temporary name", "f",
       [](const testsupport::temp_dir &d) { fs::create_directory(d.file("f.tmp")); }, 10,
       replace_step::create, EISDIR},
      {"no directory for the temporary file", "missing/f", [](const testsupport::temp_dir &) {}, 10,
       replace_step::create, ENOENT},
      // A full disk (the temporary name leads to /dev/full): met at the flush for a short
      // content, and at a write of its own for one longer than the stdio buffer, where the
      // flush that follows keeps no reason of its own.
      {"full disk, short content", "f", dev_full, 10, replace_step::write, ENOSPC},
      {"full disk, long content", "f", dev_full, 100000, replace_step::write, ENOSPC},
      {"a directory at the target", "f",
       [](const testsupport::temp_dir &d) {
         fs::remove(d.file("f"));
         fs::create_directory(d.file("f"));
         d.write("f/keep", "x");
       },
       10, replace_step::rename, EISDIR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    dir.write("f", "old\n");
    c.arrange(dir);
    const bool temp_was_there = dir.exists("f.tmp");
    testsupport::scoped_chdir in_dir(dir.path());
    {
      durable_replacement r(c.target, "f.tmp", follow_and_keep);
      // A failed write need not be looked at: the commit fails with its errno.
      const bool done = r.create() && (r.write(std::string(c.size, 'x')), r.commit());
      EXPECT_FALSE(done);
      EXPECT_EQ(r.failed_step(), c.step);
      EXPECT_EQ(r.error(), c.error) << std::strerror(r.error());
      // The temporary file is gone before the replacement is.
      EXPECT_EQ(dir.exists("f.tmp"), temp_was_there && c.step == replace_step::create);
    }
    if (fs::is_regular_file(dir.file("f"))) {
      EXPECT_EQ(dir.read("f"), "old\n");
    }
    EXPECT_FALSE(fs::is_symlink(dir.file("f.tmp")));
  }
}

// A replacement given up (by the caller, or by leaving its scope) removes its temporary file
// and leaves the target alone.
TEST(DurableReplacement, AbandonedReplacementLeavesNothing) {
  testsupport::temp_dir dir;
  dir.write("f", "old\n");
  testsupport::scoped_chdir in_dir(dir.path());
  {
    durable_replacement r("f", "f.tmp", follow_and_keep);
    ASSERT_TRUE(r.create() && r.write("half"));
    EXPECT_TRUE(dir.exists("f.tmp"));
  }
  EXPECT_FALSE(dir.exists("f.tmp"));
  durable_replacement r("f", "f.tmp", follow_and_keep);
  ASSERT_TRUE(r.create() && r.write("half"));
  r.abandon();
  EXPECT_FALSE(dir.exists("f.tmp"));
  EXPECT_EQ(dir.read("f"), "old\n");
}

bool ours(const char *name) {
  return std::strncmp(name, "t", 1) == 0 && std::strstr(name, ".tmp") != nullptr;
}

// Only regular files of the accepted names go; links (even to a file), directories and other
// names stay. In the current directory and in another one alike.
TEST(StaleTemps, OnlyRegularFilesOfOurNamesGo) {
  for (const bool here : {true, false}) {
    SCOPED_TRACE(here ? "current directory" : "another directory");
    testsupport::temp_dir dir;
    fs::create_directory(dir.file("d"));
    dir.write("d/t1.tmp", "torn");
    dir.write("d/t2.tmp", "torn");
    dir.write("d/kept", "data");
    dir.write("d/x.tmp", "data");
    ASSERT_EQ(symlink("kept", dir.file("d/t3.tmp").c_str()), 0);
    fs::create_directory(dir.file("d/t4.tmp"));
    if (here) {
      testsupport::scoped_chdir in_dir(dir.file("d"));
      remove_stale_temps(".", ours);
    } else {
      remove_stale_temps(dir.file("d").c_str(), ours);
    }
    EXPECT_FALSE(dir.exists("d/t1.tmp"));
    EXPECT_FALSE(dir.exists("d/t2.tmp"));
    EXPECT_TRUE(fs::is_symlink(dir.file("d/t3.tmp")));
    EXPECT_TRUE(fs::is_directory(dir.file("d/t4.tmp")));
    EXPECT_EQ(dir.read("d/kept"), "data");
    EXPECT_EQ(dir.read("d/x.tmp"), "data");
  }
  testsupport::temp_dir dir;
  remove_stale_temps(dir.file("missing").c_str(), ours); // nothing to sweep, nothing said
}

TEST(StaleTemps, OneNameGoesOnlyWhenARegularFile) {
  testsupport::temp_dir dir;
  dir.write("t.tmp", "torn");
  dir.write("kept", "data");
  ASSERT_EQ(symlink("kept", dir.file("link.tmp").c_str()), 0);
  fs::create_directory(dir.file("dir.tmp"));
  for (const char *name : {"t.tmp", "link.tmp", "dir.tmp", "missing.tmp"})
    remove_stale_temp(dir.file(name));
  EXPECT_FALSE(dir.exists("t.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir.file("link.tmp")));
  EXPECT_TRUE(fs::is_directory(dir.file("dir.tmp")));
  EXPECT_EQ(dir.read("kept"), "data");
}

} // namespace
