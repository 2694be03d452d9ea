// A run on a file system that is full: every failed write names its reason, the work file is
// kept, and no temporary file of ours stays behind; a results line that fills the disk midway
// leaves nothing of itself in the file, and the line written once there is room again is
// whole. A small tmpfs is mounted for it; where the test may not mount (not root, no mount
// namespace) it is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// Takes every free page of the file system at `dir` into files named "filler*": what is left is
// the room at the end of the last page of each file already there.
void fill_up(const temp_dir &dir) {
  std::FILE *f = std::fopen(dir.file("filler").c_str(), "w");
  ASSERT_NE(f, nullptr);
  const std::vector<char> block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
  if (std::FILE *g = std::fopen(dir.file("filler2").c_str(), "w")) {
    while (std::fputc('x', g) != EOF && std::fflush(g) == 0) {
    }
    std::fclose(g);
  }
}

// Equality of two file contents that shows, on a mismatch, where they part and what follows
// (the contents here are a page long).
::testing::AssertionResult same_text(const std::string &actual, const std::string &expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
    ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << " (expected), parting at "
         << at << ":\n  actual:   \"" << actual.substr(from, 200) << "\"\n  expected: \""
         << expected.substr(from, 200) << "\"";
}

// `lines` padded with one more line of filler text to `size` bytes, then `tail`.
std::string padded_to(size_t size, const std::string &lines, const std::string &tail,
                      bool json_padding) {
  const std::string open = json_padding ? "{\"pad\":\"" : "pad ";
  const std::string close = json_padding ? "\"}\n" : "\n";
  const size_t fixed = lines.size() + open.size() + close.size() + tail.size();
  return lines + open + std::string(size - fixed, 'x') + close + tail;
}

// The results line of a range ends with the disk full: 30 bytes of room are left in the file's
// last page, fewer than the line needs. The program stops with the error and the file is as it
// was, byte for byte; once there is room, the next run's line is whole and on a line of its
// own, also after a line that a power cut left torn, and every record of results.json.txt is
// valid JSON.
TEST(FullDisk, ResultsLineCutShortLeavesTheFileAsItWas) {
  const build &b = kavrin_420();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string work = "Factor=100069,1,30\n";
  const std::string line = "no factor for M100069 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n";
  const std::string earlier_json = R"({"exponent":100003,"worktype":"TF","status":"NF"})"
                                   "\n";
  struct fixture_case {
    const char *name;
    const char *file; // the one that fills up
    const char *torn; // a torn line at its end, without line end
  };
  const fixture_case cases[] = {
      {"results.txt", "results.txt", ""},
      {"results.txt after a torn line", "results.txt", "M100043 has a f"},
      {"results.json.txt", "results.json.txt", ""},
      {"results.json.txt after a torn record", "results.json.txt",
       R"({"exponent":100043,"worktype")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    const mounted_tmpfs fs(dir.path());
    if (!fs.ok) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(fs.error);
    const bool json_full = std::string(c.file) == "results.json.txt";
    dir.write("kavrin.ini", quick_ini());
    dir.write("worktodo.txt", work);
    write_finished_checkpoint(dir, b, 100069, 1, 30);
    // The full file ends 30 bytes short of a page; the other one has room for its line.
    const std::string before =
        padded_to(4096 - 30, json_full ? earlier_json : "earlier line\n", c.torn, json_full);
    const std::string other_before = json_full ? "earlier line\n" : earlier_json;
    dir.write(c.file, before);
    dir.write(json_full ? "results.txt" : "results.json.txt", other_before);
    fill_up(dir);

    const auto full = testsupport::run_program(b.path, {}, dir.path());
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_NE(full.out.find("ERROR: could not write \"" + std::string(c.file) +
                            "\": " + std::strerror(ENOSPC) + "\n"),
              std::string::npos)
        << full.out;
    EXPECT_TRUE(same_text(dir.read(c.file), before));
    EXPECT_EQ(dir.read(json_full ? "results.txt" : "results.json.txt"),
              json_full ? other_before + line : other_before);
    EXPECT_EQ(dir.read("worktodo.txt"), work);

    std::filesystem::remove(dir.file("filler"));
    std::filesystem::remove(dir.file("filler2"));
    const auto again = testsupport::run_program(b.path, {}, dir.path());
    EXPECT_EQ(again.status, 0) << again.out;
    const std::string line_end = c.torn[0] != '\0' ? "\n" : "";
    const std::string text = dir.read("results.txt");
    const std::string json_text = dir.read("results.json.txt");
    if (json_full) {
      EXPECT_EQ(text, other_before + line + line); // the range is reported once more
      ASSERT_GT(json_text.size(), before.size());
      EXPECT_TRUE(same_text(json_text, before + line_end + lines_of(json_text).back() + "\n"));
    } else {
      EXPECT_TRUE(same_text(text, before + line_end + line));
    }
    // Every record of the JSON file but the torn one is valid JSON, the new one among them.
    const std::vector<std::string> records = lines_of(json_text);
    ASSERT_FALSE(records.empty());
    for (const auto &record : records) {
      if (json_full && c.torn[0] != '\0' && record == lines_of(before).back()) continue;
      EXPECT_TRUE(nlohmann::json::accept(record)) << record;
    }
    const auto last = nlohmann::json::parse(records.back(), nullptr, false);
    EXPECT_EQ(last.is_object() ? last.value("exponent", 0u) : 0u, 100069u) << records.back();
    EXPECT_EQ(dir.read("worktodo.txt"), "");
  }
}

} // namespace
} // namespace unattended
