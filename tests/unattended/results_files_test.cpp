// What reaches the assignment client, through the built program: the JSON results beside
// results.txt, results that cannot be written (the work stays and the program stops with
// status 1), the clients' locks on results.txt and on the work file, and a work file kept as
// the user and the client made it (other work types, NUL bytes, a symbolic link with its mode,
// the server's known factors).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/process.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;
using json = nlohmann::json;

const std::string aid = "0123456789ABCDEF0123456789abcdef";

std::vector<json> json_lines(const temp_dir &dir) {
  std::vector<json> out;
  for (const auto &line : lines_of(dir.read("results.json.txt")))
    out.push_back(json::parse(line)); // throws, and fails the test, on a malformed line
  return out;
}

// The range lines of results.txt, in order, without a "UID: ..., " prefix.
std::vector<std::string> range_lines_of(const std::string &results) {
  std::vector<std::string> out;
  for (auto line : lines_of(results)) {
    if (line.rfind("UID: ", 0) == 0) line = line.substr(line.find(", ") + 2);
    if (line.rfind("no factor for", 0) == 0 || line.rfind("found ", 0) == 0) out.push_back(line);
  }
  return out;
}

// Every range result as a JSON line, parsed by a real JSON parser, in the order of the text
// lines, with the fields the clients read and their types.
TEST(JsonResults, OneLinePerRangeWithTheClientsFields) {
  const build &b = kavrin_420();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"V5UserID", "alice"}, {"ComputerID", "box1"}}));
  // No factor; one factor, with an assignment key; three factors, out of numeric order as found.
  dir.write("worktodo.txt",
            "Factor=100003,1,22\nFactor=" + aid + ",100043,1,18\nFactor=N/A,674227,1,36\n");
  const auto run = testsupport::run_program(b.path, {}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;

  const auto text = range_lines_of(dir.read("results.txt"));
  const auto lines = json_lines(dir);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(text.size(), 3u);
  const unsigned int exponents[] = {100003, 100043, 674227};
  for (size_t i = 0; i < 3; ++i) {
    const json &j = lines[i];
    SCOPED_TRACE(j.dump());
    EXPECT_EQ(j["exponent"], exponents[i]);
    EXPECT_TRUE(j["exponent"].is_number_integer());
    EXPECT_NE(text[i].find(std::string("M").append(std::to_string(exponents[i]))),
              std::string::npos);
    EXPECT_EQ(j["worktype"], "TF");
    EXPECT_TRUE(j["bitlo"].is_number_integer());
    EXPECT_TRUE(j["bithi"].is_number_integer());
    EXPECT_EQ(j["bitlo"], 1);
    EXPECT_TRUE(j["rangecomplete"].is_boolean());
    EXPECT_EQ(j["rangecomplete"], true);
    EXPECT_EQ(j["program"]["name"], "kavrin");
    EXPECT_EQ(j["program"]["version"], "0.21");
    EXPECT_EQ(j["program"]["kernel"], "75bit_mul32");
    EXPECT_TRUE(j["timestamp"].is_string());
    EXPECT_TRUE(
        std::regex_match(j["timestamp"].get<std::string>(),
                         std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(j["user"], "alice");
    EXPECT_EQ(j["computer"], "box1");
    EXPECT_TRUE(j["os"]["os"].is_string());
    EXPECT_TRUE(j["os"]["architecture"].is_string());
  }
  EXPECT_EQ(lines[0]["status"], "NF");
  EXPECT_FALSE(lines[0].contains("factors"));
  EXPECT_FALSE(lines[0].contains("aid"));
  EXPECT_EQ(lines[0]["bithi"], 22);
  EXPECT_EQ(lines[1]["status"], "F");
  EXPECT_EQ(lines[1]["factors"], json::array({"200087"}));
  EXPECT_EQ(lines[1]["aid"], aid);
  EXPECT_EQ(lines[2]["status"], "F");
  EXPECT_EQ(lines[2]["factors"], json::array({"265645439", "5977696583", "38211140999"}));
  EXPECT_FALSE(lines[2].contains("aid")); // "N/A" is no assignment key
  EXPECT_FALSE(dir.exists("results.txt.lck"));
  EXPECT_FALSE(dir.exists("results.json.txt.lck"));

  // JSONResults=0: the text lines only.
  temp_dir off;
  off.write("kavrin.ini", quick_ini({{"JSONResults", "0"}}));
  off.write("worktodo.txt", "Factor=100003,1,22\n");
  ASSERT_EQ(testsupport::run_program(b.path, {}, off.path()).status, 0);
  EXPECT_EQ(range_lines_of(off.read("results.txt")).size(), 1u);
  EXPECT_FALSE(off.exists("results.json.txt"));
}

// A range stopped after the class of its factor and resumed: the checkpoint carries the factor
// in the form the clients read, and the range's one JSON line lists it.
TEST(JsonResults, ResumedRangeKeepsItsFactors) {
  const build &b = kavrin_420();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"StopAfterFactor", "0"}, {"CheckpointDelay", "900"}}));
  dir.write("worktodo.txt", "Factor=100043,1,34\n"); // 200087 is in the first active class
  std::string checkpoint;
  {
    child c(b.path, {}, dir.path());
    ASSERT_TRUE(c.wait_for("M100043 has a factor: 200087\n", 120000)) << c.out();
    c.signal(SIGINT);
    ASSERT_EQ(c.wait(120000), 0) << c.out();
    checkpoint = dir.read(checkpoint_file(100043));
    ASSERT_EQ(c.out().find("found 1 factor for M100043"), std::string::npos)
        << "the range ended before the stop: " << c.out();
  }
  const std::regex five_fields("M100043 1 34 420 0\\.21: ([0-9]+) 1 200087 ([0-9]+) [0-9A-F]{8}");
  EXPECT_TRUE(std::regex_match(checkpoint, five_fields)) << checkpoint;
  EXPECT_TRUE(parse_checkpoint(checkpoint, b.classes).valid) << checkpoint;
  EXPECT_FALSE(dir.exists("results.json.txt"));

  const auto run = testsupport::run_program(b.path, {}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("found a valid checkpoint file!"), std::string::npos) << run.out;
  // Every factor of the range, by the GMP oracle: the one found before the stop and those
  // found after it, each in one factor line and all of them in the one JSON line, in numeric
  // order. (The last grid of a class is tested in full, so a factor a little above the range
  // may be reported too; it must divide M(p) and appears in both places alike.)
  const auto known = oracle::values_of(oracle::factors_between(100043, 1, 34), true);
  ASSERT_GT(known.size(), 1u);
  std::vector<mpz_class> reported;
  std::smatch m;
  const std::string results = dir.read("results.txt");
  for (const auto &line : lines_of(results)) {
    if (std::regex_match(line, m, std::regex("M100043 has a factor: ([0-9]+) .*"))) {
      reported.emplace_back(m[1].str());
      EXPECT_TRUE(oracle::divides_mersenne(100043, reported.back())) << line;
    }
  }
  for (const auto &f : known)
    EXPECT_EQ(std::count(reported.begin(), reported.end(), f), 1) << f;
  std::sort(reported.begin(), reported.end());
  json expected = json::array();
  for (const auto &f : reported)
    expected.push_back(f.get_str());
  const auto lines = json_lines(dir);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["status"], "F");
  EXPECT_EQ(lines[0]["factors"], expected);
  EXPECT_NE(results.find("found " + std::to_string(reported.size()) +
                         " factors for M100043 from 2^ 1 to 2^34"),
            std::string::npos);
}

// Mounts a small tmpfs at `dir` (root only); false where that is not possible.
bool mount_tmpfs(const std::string &dir, const char *size) {
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// The results file cannot take the factor line: the program says which file and why, keeps the
// work file and the checkpoint as they were and stops with status 1; once the file can be
// written again, the next run reports the factor.
TEST(UnwritableResults, KeepTheAssignmentAndStop) {
  const build &b = kavrin_420();
  // Factors in classes 197 and 233: the checkpoints of the classes before them exist.
  const std::string work = "Factor=674227,1,36\n";
  struct fixture_case {
    const char *name;
    const char *reason;
  };
  const fixture_case cases[] = {
      {"results.txt is a directory", "Is a directory"},
      {"read-only directory", "Read-only file system"},
      {"full file system", "No space left on device"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    const std::string name = c.name;
    const bool mounted = name != "results.txt is a directory";
    if (mounted && !mount_tmpfs(dir.path(), "128k")) {
      std::printf("skipped \"%s\": no tmpfs can be mounted here (needs root)\n", c.name);
      continue;
    }
    dir.write("kavrin.ini", quick_ini());
    dir.write("worktodo.txt", work);
    if (name == "results.txt is a directory")
      std::filesystem::create_directory(dir.file("results.txt"));
    if (name == "read-only directory") {
      ASSERT_EQ(mount("tmpfs", dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    if (name == "full file system") {
      // Fill every byte: the lock files (empty) can still be made, no data can be written.
      std::FILE *f = std::fopen(dir.file("filler").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::vector<char> block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
      std::FILE *g = std::fopen(dir.file("filler2").c_str(), "w");
      if (g) {
        while (std::fputc('x', g) != EOF && std::fflush(g) == 0) {
        }
        std::fclose(g);
      }
    }
    const std::string before_ckp = dir.read(checkpoint_file(674227));
    const auto run = testsupport::run_program(b.path, {}, dir.path());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(
        run.out.find("ERROR: could not write \"results.txt\": " + std::string(c.reason) + "\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ERROR: a result for M674227 could not be recorded; kavrin stops"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(dir.read("worktodo.txt"), work);
    EXPECT_FALSE(dir.exists("results.txt.lck"));
    if (name == "results.txt is a directory") {
      // The checkpoint written before the factor's class stays; the class is worked again.
      const auto ckp = parse_checkpoint(dir.read(checkpoint_file(674227)), b.classes);
      ASSERT_TRUE(ckp.valid) << dir.read(checkpoint_file(674227));
      EXPECT_EQ(ckp.factors, 0);
      EXPECT_LT(ckp.last_class, 197);
      std::filesystem::remove(dir.file("results.txt"));
      const auto again = testsupport::run_program(b.path, {}, dir.path());
      EXPECT_EQ(again.status, 0) << again.out;
      for (const char *f : {"265645439", "38211140999", "5977696583"})
        EXPECT_EQ(count_of(dir.read("results.txt"), std::string("M674227 has a factor: ") + f), 1);
      const auto lines = json_lines(dir);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0]["factors"], json::array({"265645439", "5977696583", "38211140999"}));
      EXPECT_EQ(dir.read("worktodo.txt"), "");
    } else {
      EXPECT_EQ(dir.read(checkpoint_file(674227)), before_ckp);
    }
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
}

// A client holds results.txt.lck for a few seconds while the range ends: the program waits,
// appends after the client's rewrite, and then records the work.
TEST(ClientLocks, ResultsLockDelaysTheLineAndLosesNothing) {
  const build &b = kavrin_420();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  dir.write("worktodo.txt", "Factor=100069,1,30\n");
  write_finished_checkpoint(dir, b, 100069, 1, 30);
  dir.write("results.txt", "earlier line\n");
  dir.write("results.txt.lck", "");
  std::string during;
  {
    child c(b.path, {}, dir.path());
    ASSERT_TRUE(c.wait_for("no factor for M100069 from 2^1 to 2^30", 120000)) << c.out();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    during = dir.read("results.txt");
    EXPECT_EQ(dir.read("worktodo.txt"), "Factor=100069,1,30\n");
    // The client rewrites the file under its lock, then lets go.
    dir.write("results.txt", "earlier line\nclient's line\n");
    std::filesystem::remove(dir.file("results.txt.lck"));
    EXPECT_EQ(c.wait(120000), 0) << c.out();
  }
  EXPECT_EQ(during, "earlier line\n");
  EXPECT_EQ(dir.read("results.txt"),
            "earlier line\nclient's line\n"
            "no factor for M100069 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n");
  EXPECT_EQ(json_lines(dir).size(), 1u);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
}

// A client holds worktodo.txt.lck past the old 60-second limit: the program says after a
// minute which lock holds it up, waits it out and records the work once.
TEST(ClientLocks, WorkFileLockHeldPastAMinuteIsWaitedOut) {
  const build &b = kavrin_420();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  dir.write("worktodo.txt", "Factor=100069,1,30\n");
  write_finished_checkpoint(dir, b, 100069, 1, 30);
  const auto r = run_gated_stage(b, dir, 100069, false,
                                 [] { std::this_thread::sleep_for(std::chrono::seconds(66)); });
  ASSERT_TRUE(r.waited) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out,
                     "waiting for \"worktodo.txt.lck\", held by another program for 60s now, "
                     "before writing \"worktodo.txt\"\n"),
            1)
      << r.out;
  EXPECT_EQ(dir.read("results.txt"),
            "no factor for M100069 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n");
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_EQ(json_lines(dir).size(), 1u);
}

// A stop request while a client holds the work file's lock ends the wait: the stage is not
// recorded, but a checkpoint of the finished range keeps it, so the next run records it
// without working it again (it reports the range once more).
TEST(ClientLocks, StopWhileWaitingForTheWorkFileKeepsTheStage) {
  const build &b = kavrin_420();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  const std::string work = "Factor=100069,1,30\n";
  dir.write("worktodo.txt", work);
  write_finished_checkpoint(dir, b, 100069, 1, 30);
  dir.write("worktodo.txt.lck", "client");
  {
    child c(b.path, {}, dir.path());
    ASSERT_TRUE(c.wait_until(
        [&] {
          return !dir.exists(checkpoint_file(100069)) &&
                 c.out().find("no factor for M100069") != std::string::npos;
        },
        120000))
        << c.out();
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(60000), 0) << c.out();
    EXPECT_NE(c.out().find("WARNING: stopped while \"worktodo.txt.lck\" was held by another "
                           "program, left \"worktodo.txt\" unchanged\n"),
              std::string::npos)
        << c.out();
  }
  EXPECT_EQ(dir.read("worktodo.txt"), work);
  EXPECT_EQ(dir.read("worktodo.txt.lck"), "client");
  const auto ckp = parse_checkpoint(dir.read(checkpoint_file(100069)), b.classes);
  ASSERT_TRUE(ckp.valid) << dir.read(checkpoint_file(100069));
  EXPECT_EQ(ckp.last_class, b.classes - 1);

  std::filesystem::remove(dir.file("worktodo.txt.lck"));
  const auto again = testsupport::run_program(b.path, {}, dir.path());
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("found a valid checkpoint file!"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("progress 100069"), std::string::npos) << "a class was worked again";
  EXPECT_EQ(count_of(dir.read("results.txt"), "no factor for M100069 from 2^1 to 2^30"), 2);
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_FALSE(dir.exists(checkpoint_file(100069)));
}

// The work file as the user and the client made it survives the removal of a finished
// assignment: other work types, a line with a NUL byte and the assignment after it, a symbolic
// link with the target's mode and owner.
TEST(WorkFileKept, OtherLinesNulBytesAndLinks) {
  const build &b = kavrin_420();
  temp_dir dir;
  dir.write("kavrin.ini", quick_ini());
  std::filesystem::create_directory(dir.file("client"));
  const std::string nul_line = std::string("Test=1\0junk\n", 12);
  const std::string other = "PRP=N/A,1,2,66362161,-1,75,0\nPminus1=N/A,1,2,66362171,-1,500000,0\n";
  dir.write("client/worktodo.txt", "\xEF\xBB\xBF"
                                   "Factor=100069,1,30\n" +
                                       other + nul_line + "Factor=100003,1,30\n");
  const std::string target = dir.file("client/worktodo.txt");
  ASSERT_EQ(chmod(target.c_str(), 0664), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
  }
  ASSERT_EQ(symlink("client/worktodo.txt", dir.file("worktodo.txt").c_str()), 0);
  write_finished_checkpoint(dir, b, 100069, 1, 30);
  write_finished_checkpoint(dir, b, 100003, 1, 30);

  const auto run = testsupport::run_program(b.path, {}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("results.txt"),
            "no factor for M100069 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n"
            "no factor for M100003 from 2^1 to 2^30 [kavrin 0.21 75bit_mul32]\n");
  EXPECT_NE(run.out.find("WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: invalid format\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(dir.read("client/worktodo.txt"), other + nul_line);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("worktodo.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

// A known-factor line as the clients write it is worked: the factor the server knows is shown
// but not reported as new, and a rewrite after a stage keeps the quoted factors.
TEST(WorkFileKept, KnownFactorLinesAreWorkedAndKeepTheirFactors) {
  const build &b = kavrin_420();
  {
    SCOPED_TRACE("a known factor in the range");
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini());
    dir.write("worktodo.txt", "Factor=" + aid + ",100043,1,18,\"200087\"\n");
    const auto run = testsupport::run_program(b.path, {}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("M100043 has a factor: 200087 (known already, not reported)\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("invalid format"), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("results.txt"),
              "no factor for M100043 from 2^1 to 2^18 [kavrin 0.21 75bit_mul32]\n");
    const auto lines = json_lines(dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["status"], "NF");
    EXPECT_EQ(lines[0]["aid"], aid);
    EXPECT_EQ(dir.read("worktodo.txt"), "");
  }
  {
    SCOPED_TRACE("a stage rewrites the line");
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini());
    dir.write("worktodo.txt", "Factor=" + aid + ",66362159,70,72,\"1234567890123\" // x\n");
    write_finished_checkpoint(dir, b, 66362159, 70, 71);
    const auto r = run_gated_stage(b, dir, 66362159);
    ASSERT_TRUE(r.waited) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("worktodo.txt"),
              "Factor=" + aid + ",66362159,71,72,\"1234567890123\" // x\n");
    EXPECT_EQ(json_lines(dir).size(), 1u);
  }
}

} // namespace
} // namespace unattended
