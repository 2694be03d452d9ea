// The whole-or-absent append: the record lands on a line of its own whatever the file ends
// with, and a failure reports its errno and leaves the file as it was. (A record cut short by
// a full disk is tested through the program on a small file system: tests/unattended.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/append.h"
#include "support/process.h"

namespace {

TEST(AppendWhole, TheRecordStartsALineOfItsOwn) {
  const struct {
    const char *name;
    bool exists;
    const char *before, *after;
  } cases[] = {
      {"no file", false, "", "rec\n"},
      {"empty file", true, "", "rec\n"},
      {"ends with a line end", true, "a\n", "a\nrec\n"},
      {"torn last line", true, "a\nb", "a\nb\nrec\n"},
      {"a bare carriage return is no line end", true, "a\r", "a\r\nrec\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    if (c.exists) dir.write("results.txt", c.before);
    int error = 0;
    EXPECT_TRUE(append_whole(dir.file("results.txt").c_str(), "rec\n", &error))
        << std::strerror(error);
    EXPECT_EQ(dir.read("results.txt"), c.after);
  }
}

TEST(AppendWhole, FailuresCarryTheirErrnoAndChangeNothing) {
  testsupport::temp_dir dir;
  std::filesystem::create_directory(dir.file("blocked"));
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.file("blocked"), EISDIR},
      {dir.file("missing/results.txt"), ENOENT},
      {"/dev/full", ENOSPC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == "/dev/full" && !std::filesystem::exists(c.path)) continue;
    int error = 0;
    EXPECT_FALSE(append_whole(c.path.c_str(), "rec\n", &error));
    EXPECT_EQ(error, c.error) << std::strerror(error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("blocked")));
  EXPECT_FALSE(dir.exists("missing"));
}

} // namespace
