// The syncs behind every durable file and their errors: each primitive reports a failure with
// its errno (the callers print it), and a rename made durable is in place afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/durable.h"
#include "support/process.h"

namespace {

TEST(Durable, CloseReportsTheFullDisk) {
  std::FILE *f = std::fopen("/dev/full", "w");
  if (!f) GTEST_SKIP() << "no /dev/full";
  // Four bytes without a newline stay in the stdio buffer, so the device's ENOSPC first shows when
  // the close flushes them.
  std::fputs("data", f);
  // Cleared after fopen and fputs, which may set errno even on success, so the value checked below
  // comes from the close.
  errno = 0;
  EXPECT_FALSE(close_durably(f));
  EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
}

TEST(Durable, FailuresCarryTheirErrno) {
  testsupport::temp_dir dir;
  std::filesystem::create_directory(dir.file("d"));
  dir.write("d/keep", "x");
  dir.write("f", "content");
  const struct {
    const char *name;
    // A plain function pointer is enough because the lambdas capture nothing; the directory
    // reaches them as an argument.
    bool (*call)(const testsupport::temp_dir &);
    int error;
  } cases[] = {
      {"sync of a missing directory",
       [](const testsupport::temp_dir &d) { return sync_directory_of(d.file("no/f").c_str()); },
       ENOENT},
      {"rename of a missing file",
       [](const testsupport::temp_dir &d) {
         return rename_durably(d.file("missing").c_str(), d.file("g").c_str());
       },
       ENOENT},
      {"rename over a non-empty directory",
       [](const testsupport::temp_dir &d) {
         // The source is a regular file, so rename gives EISDIR here, not the ENOTEMPTY a
         // directory source would meet.
         return rename_durably(d.file("f").c_str(), d.file("d").c_str());
       },
       EISDIR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_FALSE(c.call(dir));
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
  }
  // The cases share one directory, so this shows the refused rename left its source whole, ready
  // for the rename that succeeds.
  EXPECT_EQ(dir.read("f"), "content");
  EXPECT_TRUE(rename_durably(dir.file("f").c_str(), dir.file("g").c_str()));
  EXPECT_FALSE(dir.exists("f"));
  EXPECT_EQ(dir.read("g"), "content");
}

} // namespace
