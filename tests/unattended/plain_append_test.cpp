// Lines a client appends to the work file without its lock (an "echo >> worktodo.txt") while the
// program rewrites the file after a finished range: every one is either worked (its result is
// in results.txt) or still in the work file at the end, none is lost with the file the rewrite
// replaces. The writer appends at full speed whenever a rewrite is under way (its copy
// "__worktodo__.tmp" exists), one open, write and close a line, through many short ranges
// in a work file long enough to make each rewrite take a while. A line whose write reached the
// replaced file only after the rename (the writer held up between its open and its write) is
// beyond what the program can see and is not counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/process.h"
#include "unattended/fixture.h"

namespace unattended {
namespace {

bool is_prime(unsigned int n) {
  if (n < 2) return false;
  for (unsigned int d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// The next prime after `n`.
unsigned int prime_after(unsigned int n) {
  do
    ++n;
  while (!is_prime(n));
  return n;
}

std::string assignment(unsigned int p) {
  return "Factor=" + std::to_string(p) + ",1,12";
}

// Appends `line` as "echo >>" does. True when the write went to a file that was no longer in
// place once it was done: opened before a rename, it ran after it (its process held up
// meanwhile), and only the lock would have saved such a line.
bool append_line(const std::string &path, const std::string &line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  EXPECT_GE(fd, 0);
  const std::string text = line + "\n";
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  struct stat st;
  const bool replaced = fstat(fd, &st) == 0 && st.st_nlink == 0;
  close(fd);
  return replaced;
}

TEST(PlainAppend, NoLineAppendedDuringARewriteIsLost) {
  const build &b = kavrin_420();
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", quick_ini({{"Checkpoints", "0"}}));
  // Short ranges first, then many lines of comments that every rewrite copies.
  constexpr int ranges = 20;
  std::string work;
  unsigned int p = 100000;
  for (int i = 0; i < ranges; ++i) {
    p = prime_after(p);
    work += assignment(p) + "\n";
  }
  for (int i = 0; i < 20000; ++i)
    work += "// other line " + std::to_string(i) + "\n";
  dir.write("worktodo.txt", work);

  std::atomic<bool> stop{false};
  std::vector<std::string> appended;
  std::set<std::string> written_too_late;
  std::thread writer([&] {
    const std::string file = dir.file("worktodo.txt"), copy = dir.file("__worktodo__.tmp");
    unsigned int q = 1000000;
    while (!stop) {
      struct stat st;
      if (stat(copy.c_str(), &st) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        continue;
      }
      q = prime_after(q);
      appended.push_back(assignment(q));
      if (append_line(file, appended.back())) written_too_late.insert(appended.back());
    }
  });

  testsupport::child run(b.path, {}, dir.path());
  // The last of the ranges rewritten and the first appended line begun.
  const bool done =
      run.wait_until([&] { return count_of(run.out(), "got assignment") > ranges; }, 300000);
  stop = true;
  writer.join();
  ASSERT_TRUE(done) << run.out();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(120000), 0) << run.out();

  std::set<unsigned int> worked;
  const std::string results = dir.read("results.txt");
  const std::regex range_result("for M([0-9]+) from 2\\^");
  for (auto it = std::sregex_iterator(results.begin(), results.end(), range_result);
       it != std::sregex_iterator(); ++it)
    worked.insert(static_cast<unsigned int>(std::stoul((*it)[1])));
  const std::vector<std::string> left = lines_of(dir.read("worktodo.txt"));
  const std::set<std::string> still_there(left.begin(), left.end());

  ASSERT_GT(appended.size(), 0u) << "no rewrite was seen";
  int lost = 0;
  for (const std::string &line : appended) {
    const unsigned int q = static_cast<unsigned int>(std::stoul(line.substr(7)));
    if (!worked.count(q) && !still_there.count(line) && !written_too_late.count(line)) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << appended.size() << " appended lines, " << written_too_late.size()
                     << " written after the replacement";
  EXPECT_GE(worked.size(), static_cast<std::size_t>(ranges));
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
}

} // namespace
} // namespace unattended
