// A run on a file system that is full: every failed write names its reason, the work file is
// kept, and no temporary file of ours stays behind. A small tmpfs is mounted for it; where
// the test may not mount (not root, no mount namespace) it is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;

struct mounted_tmpfs {
  std::string path;
  bool ok = false;
  int error = 0;
  explicit mounted_tmpfs(const std::string &where) : path(where) {
    ok = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!ok) error = errno;
  }
  ~mounted_tmpfs() {
    if (ok) umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(FullDisk, MessagesWithTheReasonAndNoTemporaryFileLeft) {
  const build &b = kavrin_420();
  temp_dir dir;
  const mounted_tmpfs fs(dir.path());
  if (!fs.ok) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(fs.error);
  const std::string work = "Factor=1000003,1,40\n";
  dir.write("kavrin.ini", quick_ini());
  dir.write("worktodo.txt", work);
  {
    // Everything that is left goes to a filler file.
    std::ofstream filler(dir.file("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
    for (int i = 0; i < 4096 && filler.put('x'); ++i) {
    }
  }
  const auto r = testsupport::run_program(b.path, {}, dir.path());
  const std::string full = std::strerror(ENOSPC);
  EXPECT_EQ(
      count_of(r.out, "WARNING, could not write checkpoint file \"M1000003.ckp\": " + full + "\n"),
      1)
      << r.out;
  EXPECT_NE(r.out.find("WARNING, the checkpoint warning above came "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: could not write \"results.txt\": " + full + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(dir.read("worktodo.txt"), work);
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
  }
}

} // namespace
} // namespace unattended
