// End-to-end throughput of kavrin on the host backend: the fixed assignment M66362159 from
// 2^64 to 2^65 (barrett76_mul32, default grid size, streams, SievePrimes and SieveThreads),
// with the CPU sieve and with the GPU sieve, each run with 1 worker and with every hardware
// thread, each stopped after the first classes (the whole range takes hours on a CPU). A run
// with n workers runs on n cores, the first n of the set the bench may use (taskset), and its
// sieve threads share them: 1 worker is what one core does. The figures come from kavrin's
// own progress line: GHz-days per day, candidates per second, CPU wait and SievePrimes per
// class. Prints one table, with the scaling efficiency of each sieve setting against its
// 1-worker run; never fails on time.
//
//   bench_e2e [--min-seconds S] [--max-classes N] [--workers 1,2,4,...]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"

namespace {

struct class_figures {
  int done;
  double seconds, candidates_m, rate_m, ghz_days, wait_pct;
  int sieve_primes;
};

struct result {
  int workers;
  double startup_s;
  std::vector<class_figures> classes;
};

// "%c|%t|%n|%r|%g|%s|%W" after the marker; %n ends in M or G, %W may be "  n.a.".
bool parse(const std::string &line, class_figures &c) {
  if (line.rfind("BENCH ", 0) != 0) return false;
  std::vector<std::string> f;
  std::stringstream in(line.substr(6));
  for (std::string part; std::getline(in, part, '|');)
    f.push_back(part);
  if (f.size() != 7) return false;
  c.done = std::atoi(f[0].c_str());
  c.seconds = std::atof(f[1].c_str());
  c.candidates_m = std::atof(f[2].c_str()) * (f[2].find('G') != std::string::npos ? 1000.0 : 1.0);
  c.rate_m = std::atof(f[3].c_str());
  c.ghz_days = std::atof(f[4].c_str());
  c.sieve_primes = std::atoi(f[5].c_str());
  c.wait_pct = f[6].find("n.a.") != std::string::npos ? -1.0 : std::atof(f[6].c_str());
  return true;
}

result run(int sieve_on_gpu, int workers, double min_seconds, int max_classes) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kavrin-bench-e2e-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "kavrin.ini") << "SieveOnGPU=" << sieve_on_gpu
                                    << "\nCheckpoints=0\nStages=0\nStopAfterFactor=0\n"
                                       "WorkFileAddDelay=0\nProgressHeader=#\n"
                                       "ProgressFormat=BENCH %c|%t|%n|%r|%g|%s|%W\n";
  result r{workers, 0.0, {}};
  const auto t0 = std::chrono::steady_clock::now();
  {
    // The run gets `workers` cores, the first of this process's set, and everything of it runs
    // there: its kernels, its sieve threads and the class run. The child inherits the set.
    cpu_set_t all, first;
    CPU_ZERO(&all);
    CPU_ZERO(&first);
    sched_getaffinity(0, sizeof all, &all);
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < workers; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &first);
        ++n;
      }
    }
    sched_setaffinity(0, sizeof first, &first);
    testsupport::child kavrin(KAVRIN_BIN, {"-tf", "66362159", "64", "65"}, dir.string(),
                              {"KAVRIN_HOST_THREADS=" + std::to_string(workers)});
    sched_setaffinity(0, sizeof all, &all);
    double class_time = 0.0;
    const int line_timeout_ms = 30 * 60 * 1000; // a class of one worker takes seconds
    for (std::string line; kavrin.next_line(line, line_timeout_ms);) {
      if (line.rfind("got assignment", 0) == 0)
        r.startup_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      class_figures c;
      if (!parse(line, c)) continue;
      r.classes.push_back(c);
      class_time += c.seconds;
      if ((r.classes.size() >= 4 && class_time >= min_seconds) ||
          static_cast<int>(r.classes.size()) >= max_classes)
        break;
    }
  }
  fs::remove_all(dir);
  return r;
}

// Mean over the last classes (the first class also fills the pipeline and tunes SievePrimes).
double tail_mean(const std::vector<class_figures> &v, double class_figures::*field) {
  const std::size_t n = std::min<std::size_t>(4, v.size() > 1 ? v.size() - 1 : v.size());
  double s = 0;
  for (std::size_t i = v.size() - n; i < v.size(); ++i)
    s += v[i].*field;
  return n ? s / static_cast<double>(n) : 0.0;
}

} // namespace

int main(int argc, char **argv) {
  double min_seconds = 20.0;
  // Enough classes that the minimum time decides: a class of all 15 cores takes about 0.05 s.
  int max_classes = 400;
  // The cores this process may run on (taskset, a cpuset), as the host device counts them.
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0
                        ? std::max(1, CPU_COUNT(&set))
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> workers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--min-seconds" && i + 1 < argc)
      min_seconds = std::atof(argv[++i]);
    else if (a == "--max-classes" && i + 1 < argc)
      max_classes = std::atoi(argv[++i]);
    else if (a == "--workers" && i + 1 < argc) {
      std::stringstream in(argv[++i]);
      for (std::string w; std::getline(in, w, ',');)
        workers.push_back(std::atoi(w.c_str()));
    }
  }
  if (workers.empty()) workers = {1, cores};

  std::printf("kavrin -tf 66362159 64 65 on the host backend (%d hardware threads), stopped after "
              "the first classes; figures of the last classes but the first; efficiency: "
              "GHz-d/day per worker against the first row of the same sieve\n",
              cores);
  std::printf("%-9s %7s %10s %12s %9s %9s %19s %10s %7s %9s\n", "sieve", "workers", "GHz-d/day",
              "Mcand/s", "wait %", "sieve %", "SievePrimes", "efficiency", "classes", "startup s");
  for (int gs = 0; gs <= 1; ++gs) {
    double base = 0.0;
    for (int w : workers) {
      const char *sieve = gs != 0 ? "GPU sieve" : "CPU sieve";
      const result r = run(gs, w, min_seconds, max_classes);
      if (r.classes.empty()) {
        std::printf("%-9s %7d   (no progress line)\n", sieve, w);
        continue;
      }
      const double ghz = tail_mean(r.classes, &class_figures::ghz_days);
      const double rate = tail_mean(r.classes, &class_figures::rate_m);
      const double wait = tail_mean(r.classes, &class_figures::wait_pct);
      if (base == 0.0) base = ghz / w;
      char sp[32];
      std::snprintf(sp, sizeof sp, "%d -> %d", r.classes.front().sieve_primes,
                    r.classes.back().sieve_primes);
      std::printf("%-9s %7d %10.2f %12.2f %9.2f %9.2f %19s %10.2f %7zu %9.1f\n", sieve, w, ghz,
                  rate, wait, wait >= 0 ? 100.0 - wait : -1.0, sp, ghz / (base * w),
                  r.classes.size(), r.startup_s);
      std::fflush(stdout);
    }
  }
  return 0;
}
