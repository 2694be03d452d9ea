// Crash safety: the program is killed with SIGKILL at random moments (during start-up, inside
// classes, right at the end of a range, where the result line, the checkpoint removal and the
// work-file rewrite follow each other) and restarted each time, over several assignments
// with a checkpoint after every class. A watcher reads the work file and the checkpoints all
// the while. At the end every assignment must be done, the work file must never have been
// missing or torn, every checkpoint seen must be valid, and results.txt must hold every range
// result and every factor of a GMP brute-force list: at least once, and more often only as
// many times as kills fell after the line was written but before the work it records was
// safely recorded (checkpoint or work file); results.json.txt must hold a parsable line for every
// range, listing all its factors, with repeats only where the text lines repeat. The last grid of a
// class is tested in full, so factors somewhat above the range are reported too; each must divide
// its Mersenne number.
//
// Half the work comes through worktodo.add (WorkFileAddDelay=30): the work file starts with
// two assignments, the add file with the third, and the fourth is written as a new add file
// once the third was merged, as a client adds work. The runs are far shorter than the checks'
// interval, so the merges come when the work runs out (at start-up too), and kills fall in
// them. A kill after a merge's rename but before the add file's removal merges it again at
// the next run: that work is done twice, which only allows its result lines once more.
//
// KAVRIN_CRASH_KILLS sets the number of kills (default 50), KAVRIN_CRASH_SEED the seed.
// KAVRIN_CRASH_CLIENT=1 (make soak) adds an assignment client beside us: it takes and
// releases the locks of the work file, of the add file and of results.txt ("<file>.lck",
// O_CREAT|O_EXCL, empty) at random moments, so that kills also fall while the program waits
// for a lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/child.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace unattended {
namespace {

using testsupport::temp_dir;

// Exponents with none, one and several factors below 2^36 (200087 = 2*100043 + 1 is smaller
// than the sieve's largest primes).
const std::vector<unsigned int> exponents = {100043, 100393, 100003, 100069};
const int bit_max = 36;

std::string work_line(unsigned int p) {
  return "Factor=" + std::to_string(p) + ",1," + std::to_string(bit_max) + "\n";
}

// The work file as it may be at any moment: whole lines of the assignments. Merges put the
// added lines after those left, and a merge made twice repeats them, so neither the order nor
// the count of lines is fixed; a torn line or a missing line end never passes.
bool whole_work(const std::string &work) {
  if (!work.empty() && work.back() != '\n') return false;
  for (const auto &line : lines_of(work)) {
    bool known = false;
    for (unsigned int p : exponents)
      known |= line + "\n" == work_line(p);
    if (!known) return false;
  }
  return true;
}

// The exponents of the assignment lines in `text`, in order.
std::vector<unsigned int> exponents_in(const std::string &text) {
  std::vector<unsigned int> out;
  for (const auto &line : lines_of(text))
    if (line.rfind("Factor=", 0) == 0) out.push_back(std::stoul(line.substr(7)));
  return out;
}

std::string read_file(const std::string &path, bool *exists) {
  std::ifstream f(path, std::ios::binary);
  *exists = static_cast<bool>(f);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

long env_or(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Reads the work file and the checkpoints over and over while the test runs, and keeps the
// first thing it saw that should never be seen.
class watcher {
public:
  // `locks_ours`: no other program takes the locks, so every lock seen is the program's.
  // `additions`: what the add file may hold (the program only ever removes it).
  watcher(const temp_dir &dir, std::set<std::string> additions, int classes, bool locks_ours)
      : dir_(dir), additions_(std::move(additions)), classes_(classes), locks_ours_(locks_ours),
        thread_([this] { run(); }) {}
  ~watcher() {
    stop_ = true;
    thread_.join();
  }
  std::string fault() {
    std::lock_guard<std::mutex> g(m_);
    return fault_;
  }
  long reads() const { return reads_; }

  // The same checks once, from the test thread.
  void check_now() { check(); }

private:
  void note(const std::string &what) {
    std::lock_guard<std::mutex> g(m_);
    if (fault_.empty()) fault_ = what;
  }
  void check() {
    bool exists = false;
    const std::string work = read_file(dir_.file("worktodo.txt"), &exists);
    if (!exists)
      note("worktodo.txt was missing");
    else if (!whole_work(work))
      note("worktodo.txt was torn:\n" + work);
    const std::string add = read_file(dir_.file("worktodo.add"), &exists);
    if (exists && !additions_.count(add)) note("worktodo.add was changed:\n" + add);
    // Every lock a kavrin holds names it from the moment it exists: an ownerless one left by
    // a kill could never be told from a client's, and every later run would wait for it.
    for (const char *lock :
         {"worktodo.txt.lck", "worktodo.add.lck", "results.txt.lck", "results.json.txt.lck"}) {
      const std::string text = read_file(dir_.file(lock), &exists);
      if (locks_ours_ && exists && !std::regex_match(text, owner_form)) {
        note(std::string(lock) + " without its owner: \"" + text + "\"");
      }
    }
    for (unsigned int p : exponents) {
      const std::string text = read_file(dir_.file(checkpoint_file(p)), &exists);
      if (!exists) continue;
      const auto c = parse_checkpoint(text, classes_);
      if (!c.valid || c.exponent != p || c.bit_min != 1 || c.bit_max != bit_max) {
        note("invalid checkpoint " + checkpoint_file(p) + ": \"" + text + "\"");
      }
    }
    ++reads_;
  }
  void run() {
    while (!stop_) {
      check();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  const std::regex owner_form{"kavrin [0-9]+\n"};
  const temp_dir &dir_;
  const std::set<std::string> additions_;
  const int classes_;
  const bool locks_ours_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reads_{0};
  std::mutex m_;
  std::string fault_;
  std::thread thread_;
};

struct results_file {
  std::map<std::string, int> count; // every line and how often it occurs
  std::vector<std::string> lines;
};

results_file read_results(const temp_dir &dir) {
  results_file r;
  for (const auto &line : lines_of(dir.read("results.txt"))) {
    ++r.count[line];
    r.lines.push_back(line);
  }
  return r;
}

std::string range_report(unsigned int p, size_t factors) {
  const std::string tail = " [kavrin 0.21 75bit_mul32]";
  if (factors == 0) {
    return "no factor for M" + std::to_string(p) + " from 2^1 to 2^" + std::to_string(bit_max) +
           tail;
  }
  return "found " + std::to_string(factors) + " factor" + (factors > 1 ? "s" : "") + " for M" +
         std::to_string(p) + " from 2^ 1 to 2^" + std::to_string(bit_max) + tail;
}

enum class line_kind { factor, range, other };
struct results_line {
  line_kind kind = line_kind::other;
  unsigned int exponent = 0;
  mpz_class factor;
  int cls = -1; // class of the factor's k
};

// A factor line of a divisor 2kp+1 of 2^p - 1, or a range line of one of the exponents;
// anything else (a torn line, a wrong factor) is `other`.
results_line classify(const std::string &line, int classes) {
  results_line r;
  unsigned int p = 0;
  char digits[64] = {};
  int used = 0;
  const std::string tail = " [TF:1:" + std::to_string(bit_max) + ":kavrin 0.21 75bit_mul32]";
  if (std::sscanf(line.c_str(), "M%u has a factor: %63[0-9]%n", &p, digits, &used) == 2 &&
      line.substr(static_cast<size_t>(used)) == tail) {
    const mpz_class f(digits);
    if (f % (2 * p) == 1 && oracle::divides_mersenne(p, f)) {
      r.kind = line_kind::factor;
      r.exponent = p;
      r.factor = f;
      r.cls = static_cast<int>(mpz_class((f - 1) / (2 * p) % classes).get_si());
    }
    return r;
  }
  for (unsigned int q : exponents) {
    for (size_t n = 0; n < 20; ++n) {
      if (line == range_report(q, n)) {
        r.kind = line_kind::range;
        r.exponent = q;
      }
    }
  }
  return r;
}

// An assignment client beside the program: takes the lock of the work file, of the add file or
// of results.txt
// at random moments (O_CREAT|O_EXCL, empty, as the clients do), holds it up to 20 ms and
// deletes it. pause() keeps it from taking one, so that the test can look at the locks the
// program left.
class lock_client {
public:
  lock_client(const temp_dir &dir, unsigned int seed)
      : dir_(dir), rng_(seed), thread_([this] { run(); }) {}
  ~lock_client() {
    stop_ = true;
    thread_.join();
  }
  std::unique_lock<std::mutex> pause() { return std::unique_lock<std::mutex>(m_); }
  long taken() const { return taken_; }

private:
  void run() {
    const char *files[] = {"worktodo.txt.lck", "worktodo.add.lck", "results.txt.lck"};
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::microseconds(random(0, 100000)));
      std::unique_lock<std::mutex> g(m_);
      const std::string lock = dir_.file(files[random(0, 2)]);
      const int fd = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      if (fd < 0) continue; // the program holds it (or left it behind)
      close(fd);
      ++taken_;
      std::this_thread::sleep_for(std::chrono::microseconds(random(0, 20000)));
      unlink(lock.c_str());
    }
  }
  long random(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }

  const temp_dir &dir_;
  std::mt19937 rng_;
  std::mutex m_;
  std::atomic<bool> stop_{false};
  std::atomic<long> taken_{0};
  std::thread thread_;
};

TEST(CrashSafety, KilledAtRandomMomentsAndRestarted) {
  const build &b = kavrin_420();
  const int kills_wanted = static_cast<int>(env_or("KAVRIN_CRASH_KILLS", 50));
  const unsigned int seed =
      static_cast<unsigned int>(env_or("KAVRIN_CRASH_SEED", std::random_device{}()));
  std::printf("crash test: seed %u (KAVRIN_CRASH_SEED), %d kills (KAVRIN_CRASH_KILLS)\n", seed,
              kills_wanted);
  const bool client = env_or("KAVRIN_CRASH_CLIENT", 0) != 0;
  if (client) std::printf("crash test: with a client taking the locks beside it\n");
  std::mt19937 rng(seed);
  auto uniform = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };

  // The oracle: every prime factor of every range.
  std::map<unsigned int, std::vector<mpz_class>> factors;
  for (unsigned int p : exponents)
    factors[p] = oracle::values_of(oracle::factors_between(p, 1, bit_max), true);
  ASSERT_EQ(factors[100043].size(), 3u);
  ASSERT_TRUE(factors[100069].empty());

  // Rounds of the same four assignments until the kills are done: on a slow or busy machine
  // the work of one round can run out before its share of the kills.
  int total_kills = 0, total_merges = 0;
  for (int round = 1; total_kills < kills_wanted; ++round) {
    const int round_target = kills_wanted - total_kills;
    temp_dir dir;
    dir.write("kavrin.ini", quick_ini({{"WorkFileAddDelay", "30"}}));
    dir.write("worktodo.txt", work_line(exponents[0]) + work_line(exponents[1]));
    // The work a client adds, one add file after the other.
    const std::vector<std::string> additions = {work_line(exponents[2]), work_line(exponents[3])};
    size_t added = 0;
    int merges = 0, merged_twice = 0;
    std::map<unsigned int, int> extra_runs; // ranges that a repeated merge makes run again
    // A new add file once the last one was taken (while the program is not running), made
    // whole under another name and renamed, so that the watcher never reads it half written.
    auto add_work = [&] {
      if (added >= additions.size() || dir.exists("worktodo.add")) return;
      dir.write("worktodo.add.new", additions[added++]);
      std::filesystem::rename(dir.file("worktodo.add.new"), dir.file("worktodo.add"));
    };
    add_work();
    std::unique_ptr<lock_client> lock_user;
    if (client) lock_user = std::make_unique<lock_client>(dir, seed + static_cast<unsigned>(round));
    const auto active = oracle::active_classes(exponents[0], b.classes); // the same for all four

    std::map<std::string, int> allowed_extra; // per results line
    int kills = 0, startup_kills = 0, end_kills = 0, stale_locks = 0, runs = 0;
    double final_seconds = 0;
    const auto started = std::chrono::steady_clock::now();
    {
      watcher watch(dir, std::set<std::string>(additions.begin(), additions.end()), b.classes,
                    !client);
      while (kills < round_target) {
        const std::string work = dir.read("worktodo.txt");
        const bool add_there = dir.exists("worktodo.add");
        size_t lines_left = exponents_in(work).size();
        if (lines_left == 0 && !add_there && added == additions.size()) break;
        // Spread the kills over the work that is left: on average half as many classes between
        // two kills as the remaining classes divided by the remaining kills, so that the kills
        // do not run out of work; the final run finishes what is left.
        int left_in_range = 0;
        if (lines_left > 0) {
          const unsigned int current = exponents_in(work).front();
          const auto ckp = parse_checkpoint(dir.read(checkpoint_file(current)), b.classes);
          left_in_range = b.active;
          if (ckp.valid) {
            for (int c : active)
              left_in_range -= c <= ckp.last_class;
          }
          --lines_left;
        }
        const size_t pending = lines_left + (add_there ? 1 : 0) + (additions.size() - added);
        const int remaining = static_cast<int>(pending) * b.active + left_in_range;
        // A margin of kills keeps work left for the last ones on a slow machine.
        const int kills_planned = round_target + round_target / 10 + 1;
        const long spread =
            std::max(0L, static_cast<long>(remaining / (kills_planned - kills)) - 1);

        child c(b.path, {}, dir.path());
        ++runs;
        long mode = uniform(0, 99);
        // Aiming at the end of the range skips the classes before it: only when few are left,
        // and then every other time.
        if (mode >= 10 && mode < 55 && left_in_range > 2 * spread + 4) mode = 55;
        if (mode < 10) {
          // Anywhere in the start-up and the self-test.
          c.wait_until([] { return false; }, static_cast<int>(uniform(0, 1500)));
          ++startup_kills;
        } else if (mode < 55) {
          // Just after the last class of a range: the result line, the checkpoint's removal and
          // the rewrite of the work file follow within a few milliseconds.
          c.wait_until(
              [&] {
                for (const auto &pl : progress_lines(c.out())) {
                  if (pl.done == b.active) return true;
                }
                return false;
              },
              120000);
          const auto until =
              std::chrono::steady_clock::now() + std::chrono::microseconds(uniform(0, 3000));
          while (std::chrono::steady_clock::now() < until) {
          }
          ++end_kills;
        } else {
          // After n classes, somewhere in the next one (its length measured on the way).
          const size_t n = static_cast<size_t>(uniform(1, spread + 1));
          std::chrono::steady_clock::time_point first{}, nth{};
          c.wait_until(
              [&] {
                const size_t seen = progress_lines(c.out()).size();
                if (seen >= 1 && first == decltype(first){})
                  first = std::chrono::steady_clock::now();
                if (seen >= n) nth = std::chrono::steady_clock::now();
                return seen >= n;
              },
              120000);
          const long class_us =
              n > 1 ? std::chrono::duration_cast<std::chrono::microseconds>(nth - first).count() /
                          static_cast<long>(n - 1)
                    : 20000;
          const auto until =
              std::chrono::steady_clock::now() + std::chrono::microseconds(uniform(0, class_us));
          c.wait_until([&] { return std::chrono::steady_clock::now() >= until; }, 1000);
        }
        c.signal(SIGKILL);
        const int status = c.wait(60000);
        if (add_there && !dir.exists("worktodo.add")) ++merges;
        if (status != 128 + SIGKILL) {
          // It ended on its own before the kill: only when all work is done, the added work
          // included.
          ASSERT_EQ(status, 0) << c.out();
          ASSERT_EQ(dir.read("worktodo.txt"), "") << c.out();
          ASSERT_FALSE(dir.exists("worktodo.add")) << c.out();
          if (mode < 10)
            --startup_kills;
          else if (mode < 55)
            --end_kills;
          if (added == additions.size()) break;
          add_work();
          continue;
        }
        ++kills;

        // A kill during a rewrite leaves the lock behind; the next run must recognise it as
        // the lock of an ended kavrin and take it over, or it could never record its work.
        {
          std::unique_lock<std::mutex> paused;
          if (lock_user) paused = lock_user->pause(); // the client's own lock is not counted
          if (dir.exists("worktodo.txt.lck")) ++stale_locks;
        }

        // What this kill may be repeated: lines already in results.txt whose work is recorded
        // neither by the work file nor by the checkpoint.
        watch.check_now();
        const std::string after = dir.read("worktodo.txt");
        ASSERT_TRUE(whole_work(after)) << after;
        // Merged, but killed before the add file was removed: the next run merges it again.
        const std::string add_after = dir.read("worktodo.add");
        if (dir.exists("worktodo.add")) {
          bool twice = false;
          for (unsigned int p : exponents_in(add_after)) {
            if (after.find(work_line(p)) == std::string::npos) continue;
            ++extra_runs[p];
            twice = true;
          }
          merged_twice += twice;
        }
        // Work still to do is in the work file or in the add file.
        const std::string pending_work = after + add_after;
        for (const auto &[line, n] : read_results(dir).count) {
          const auto r = classify(line, b.classes);
          if (r.kind == line_kind::other) continue; // reported at the end
          if (pending_work.find(work_line(r.exponent)) == std::string::npos) continue; // recorded
          const auto cp = parse_checkpoint(dir.read(checkpoint_file(r.exponent)), b.classes);
          if (r.kind == line_kind::range || !cp.valid || cp.last_class < r.cls) {
            ++allowed_extra[line];
          }
        }
        add_work();
      }
      EXPECT_EQ(watch.fault(), "") << "after " << kills << " kills";
      std::printf("crash test: the watcher read the files %ld times\n", watch.reads());

      // Finish whatever is left without interruption, the work still to be added included
      // (one uninterrupted run for each add file still to come).
      const auto final_start = std::chrono::steady_clock::now();
      for (size_t i = 0; i <= additions.size(); ++i) {
        add_work();
        const bool add_there = dir.exists("worktodo.add");
        const auto last = testsupport::run_program(b.path, {}, dir.path());
        ++runs;
        if (add_there && !dir.exists("worktodo.add")) ++merges;
        EXPECT_EQ(last.status, 0);
        EXPECT_NE(
            last.out.find(
                "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n"),
            std::string::npos)
            << last.out;
        if (added == additions.size() && !dir.exists("worktodo.add")) break;
      }
      final_seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - final_start).count();
      EXPECT_EQ(watch.fault(), "");
      if (lock_user)
        std::printf("crash test: the client took a lock %ld times\n", lock_user->taken());
      lock_user.reset();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // A round whose work ran out before its kills leaves the rest to another round.
    ASSERT_GT(kills, 0) << "a round ended without a kill";
    total_kills += kills;
    EXPECT_EQ(dir.read("worktodo.txt"), "");
    EXPECT_FALSE(dir.exists("worktodo.add"));
    EXPECT_EQ(added, additions.size());
    EXPECT_GE(merges, static_cast<int>(additions.size()));
    for (unsigned int p : exponents)
      EXPECT_FALSE(dir.exists(checkpoint_file(p)));

    const auto results = read_results(dir);
    int repeated = 0;
    std::map<unsigned int, std::set<std::string>> reported; // distinct factors per exponent
    std::map<unsigned int, std::set<std::string>> range_lines;
    for (const auto &[line, n] : results.count) {
      const auto r = classify(line, b.classes);
      EXPECT_NE(r.kind, line_kind::other) << "unexpected or torn line in results.txt: " << line;
      if (r.kind == line_kind::factor) reported[r.exponent].insert(r.factor.get_str());
      if (r.kind == line_kind::range) range_lines[r.exponent].insert(line);
      EXPECT_LE(n, 1 + allowed_extra[line] + extra_runs[r.exponent]) << line;
      repeated += n - 1;
    }
    for (unsigned int p : exponents) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
      // (-Wrestrict): silenced for this statement only.
      SCOPED_TRACE("M" + std::to_string(p));
#pragma GCC diagnostic pop
      for (const auto &f : factors[p])
        EXPECT_EQ(reported[p].count(f.get_str()), 1u) << f;
      EXPECT_EQ(range_lines[p], std::set<std::string>{range_report(p, reported[p].size())});
    }

    // results.json.txt: every line parses; each range has at least one line and no more than
    // its text lines (a kill between the two appends leaves the text line alone, and the
    // range is worked again), each listing every factor reported for it, in numeric order.
    std::map<unsigned int, int> json_count;
    for (const auto &line : lines_of(dir.read("results.json.txt"))) {
      SCOPED_TRACE(line);
      nlohmann::json j;
      ASSERT_NO_THROW(j = nlohmann::json::parse(line));
      const unsigned int p = j["exponent"].get<unsigned int>();
      ++json_count[p];
      EXPECT_EQ(j["bitlo"], 1);
      EXPECT_EQ(j["bithi"], bit_max);
      std::vector<mpz_class> expected;
      for (const auto &f : reported[p])
        expected.emplace_back(f);
      std::sort(expected.begin(), expected.end());
      if (expected.empty()) {
        EXPECT_EQ(j["status"], "NF");
      } else {
        EXPECT_EQ(j["status"], "F");
        ASSERT_TRUE(j["factors"].is_array());
        std::vector<std::string> listed, want;
        for (const auto &f : j["factors"])
          listed.push_back(f.get<std::string>());
        for (const auto &f : expected)
          want.push_back(f.get_str());
        EXPECT_EQ(listed, want);
      }
    }
    for (unsigned int p : exponents) {
      SCOPED_TRACE("M" + std::to_string(p));
      EXPECT_GE(json_count[p], 1);
      const auto text = results.count.find(range_report(p, reported[p].size()));
      EXPECT_LE(json_count[p], text == results.count.end() ? 0 : text->second);
    }

    std::printf("crash test, round %d: %d kills survived (%d in start-up, %d at a range end) over "
                "%d runs in "
                "%.1f s (the last, uninterrupted runs %.1f s); %d repeated result lines; %d locks "
                "left by a kill and taken over; %d work additions merged (%d merged again after a "
                "kill)\n",
                round, kills, startup_kills, end_kills, runs, seconds, final_seconds, repeated,
                stale_locks, merges, merged_twice);
    total_merges += merges;
    EXPECT_FALSE(dir.exists("worktodo.txt.lck")) << "a lock left by a kill was never taken over";
    EXPECT_FALSE(dir.exists("worktodo.add.lck")) << "a lock left by a kill was never taken over";
  }
  std::printf("crash test: %d kills survived in all\n", total_kills);
  std::printf("crash test: %d work additions merged in all\n", total_merges);
  RecordProperty("kills", total_kills);
}

} // namespace
} // namespace unattended
