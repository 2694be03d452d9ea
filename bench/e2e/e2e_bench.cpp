// End-to-end throughput of kavrin on the host backend: the fixed assignment M66362159 from
// 2^64 to 2^65 (barrett76_mul32, default grid size, streams, SievePrimes and SieveThreads),
// with the CPU sieve and with the GPU sieve, each run with 1 worker and with every hardware
// thread, each stopped after the first classes (the whole range takes hours on a CPU). A run
// with n workers runs on n cores, the first n of the set the bench may use (taskset), and its
// sieve threads share them: 1 worker is what one core does. The figures come from kavrin's
// own progress line: GHz-days per day, candidates per second, CPU wait and SievePrimes per
// class, over the classes after the first two, weighted by their time (the run's throughput).
//
// A machine whose speed drifts within minutes (a shared VM) would put its drift into a ratio
// of two runs taken minutes apart. So the runs go in rounds, each round every sieve setting
// and worker count once, one after the other; a figure is the median over the rounds, and
// the scaling efficiency is taken within each round, against the first worker count's run of
// the same round, then its median. With --yardstick PATH each round also runs that CPU trial
// factorer on the same cores (PATH -t n --classes 6n 66362159 64 65: whole rounds of its
// classes), so that its own scaling on this machine stands beside kavrin's. Each round also
// runs two register-only loops on one thread a core, of integer multiplies and of AVX2 fused
// multiply-adds: on a machine whose cores do not add up (a shared VM, whose vector units may
// add up worse than its integer multipliers) their scaling is the ceiling for work of that
// kind, and each program's efficiency is also given against each. Prints one table; never
// fails on time.
//
//   bench_e2e [--min-seconds S] [--max-classes N] [--workers 1,2,4,...] [--rounds R]
//             [--yardstick PATH]
#include <sched.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Runs `body` with this process (and so every child it starts meanwhile) held to the first
// `n` cores of its set.
template <class Body> void on_first_cores(int n, Body body) {
  cpu_set_t all, first;
  CPU_ZERO(&all);
  CPU_ZERO(&first);
  sched_getaffinity(0, sizeof all, &all);
  for (int cpu = 0, k = 0; cpu < CPU_SETSIZE && k < n; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &first);
      ++k;
    }
  }
  sched_setaffinity(0, sizeof first, &first);
  body();
  sched_setaffinity(0, sizeof all, &all);
}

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
    std::unique_ptr<testsupport::child> started;
    on_first_cores(workers, [&] {
      started = std::make_unique<testsupport::child>(
          KAVRIN_BIN, std::vector<std::string>{"-tf", "66362159", "64", "65"}, dir.string(),
          std::vector<std::string>{"KAVRIN_HOST_THREADS=" + std::to_string(workers)});
    });
    testsupport::child &kavrin = *started;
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

// The field over the classes after the first two (which also fill the pipeline and tune
// SievePrimes), each class weighted by its time; all classes when there are no more.
double time_weighted(const std::vector<class_figures> &v, double class_figures::*field) {
  const std::size_t from = v.size() > 2 ? 2 : 0;
  double sum = 0.0, time = 0.0;
  for (std::size_t i = from; i < v.size(); ++i) {
    sum += v[i].*field * v[i].seconds;
    time += v[i].seconds;
  }
  return time > 0.0 ? sum / time : 0.0;
}

// The yardstick's GHz-days per day on the first `threads` cores ("... GHz-d: X GHz-d/day"
// in its output); 0 when it gave none.
double run_yardstick(const std::string &path, int threads) {
  double ghz = 0.0;
  on_first_cores(threads, [&] {
    testsupport::child y(path,
                         {"-t", std::to_string(threads), "--classes", std::to_string(6 * threads),
                          "66362159", "64", "65"},
                         std::filesystem::temp_directory_path().string());
    y.wait(30 * 60 * 1000);
    const std::string marker = "GHz-d: ";
    const std::size_t at = y.out().find(marker);
    if (at != std::string::npos) ghz = std::atof(y.out().c_str() + at + marker.size());
  });
  return ghz;
}

// What one thread of the machine's own scaling loops does for `seconds`, in operations a
// second: independent chains in registers, no memory traffic, nothing shared.
enum class loop_kind { mul, fma };

// 64-bit multiplies and adds (the integer multiplier, as the one-limb form and the sieve use).
double mul_chains(double seconds) {
  unsigned long long x[8] = {1, 3, 5, 7, 9, 11, 13, 15};
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  unsigned long long rounds = 0;
  while (elapsed < seconds) {
    for (int r = 0; r < 4096; ++r)
      for (unsigned long long &v : x) {
        const unsigned __int128 p = static_cast<unsigned __int128>(v) * v + 0x9e3779b97f4a7c15ull;
        v = static_cast<unsigned long long>(p >> 64) ^ static_cast<unsigned long long>(p);
      }
    ++rounds;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  unsigned long long sum = 0;
  for (unsigned long long v : x)
    sum += v;
  // The chains' values reach the result, so the loop is not optimised away.
  return (static_cast<double>(rounds) * 4096 * 8 + (sum & 1u) * 1e-9) / elapsed;
}

#if defined(__x86_64__)
// Fused multiply-adds on four doubles a vector, twelve chains (the vector units, as the
// two-limb AVX2 form uses them); counted per vector instruction.
__attribute__((target("avx2,fma"))) double fma_chains(double seconds) {
  __m256d a[12];
  for (int i = 0; i < 12; ++i)
    a[i] = _mm256_set1_pd(1.0 + i * 1e-3);
  const __m256d m = _mm256_set1_pd(0.999999), c = _mm256_set1_pd(1e-7);
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  unsigned long long rounds = 0;
  while (elapsed < seconds) {
    for (int r = 0; r < 4096; ++r) {
#pragma GCC unroll 12
      for (int i = 0; i < 12; ++i) // unrolled: the chains stay in registers
        a[i] = _mm256_fmadd_pd(a[i], m, c);
    }
    ++rounds;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  alignas(32) double lanes[4];
  double sum = 0.0;
  for (const __m256d &v : a) {
    _mm256_store_pd(lanes, v);
    sum += lanes[0];
  }
  return (static_cast<double>(rounds) * 4096 * 12 + (sum > 1e300 ? 1e-9 : 0.0)) / elapsed;
}
bool fma_available() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
double fma_chains(double) {
  return 0.0;
}
bool fma_available() {
  return false;
}
#endif

// The machine's own scaling: one thread on each of the first `threads` cores, each running
// one of the loops above for `seconds`. Returns the threads' total operations per second.
// What n cores do here against one is how this machine's cores add up for work that shares
// nothing (on a shared VM they need not, and the vector units need not scale as the integer
// multipliers do).
double run_register_loop(int threads, double seconds, loop_kind kind) {
  std::vector<double> rate(static_cast<std::size_t>(threads), 0.0);
  on_first_cores(threads, [&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[static_cast<std::size_t>(t) % cpus.size()], &one);
        sched_setaffinity(0, sizeof one, &one); // this thread only
        rate[static_cast<std::size_t>(t)] =
            kind == loop_kind::fma ? fma_chains(seconds) : mul_chains(seconds);
      });
    }
    for (std::thread &th : pool)
      th.join();
  });
  double total = 0.0;
  for (double r : rate)
    total += r;
  return total;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// One row of the table: a program and worker count, its figures of every round.
struct row {
  std::string name;
  int workers = 0;
  // efficiency against each register loop's of the same round (relative[loop_kind])
  std::vector<double> ghz, rate, wait, efficiency, relative[2], startup;
  int first_sp = 0, last_sp = 0;
  std::size_t classes = 0;
};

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
  int rounds = 3;
  std::string yardstick;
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
    } else if (a == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (a == "--yardstick" && i + 1 < argc)
      yardstick = argv[++i];
  }
  if (workers.empty()) workers = {1, cores};
  if (rounds < 1) rounds = 1;

  // Rows: the CPU sieve's, the GPU sieve's, then the yardstick's, each for every worker count.
  std::vector<row> rows;
  const char *names[] = {"CPU sieve", "GPU sieve", "yardstick"};
  const int programs = yardstick.empty() ? 2 : 3;
  for (int p = 0; p < programs; ++p)
    for (int w : workers) {
      row rw;
      rw.name = names[p];
      rw.workers = w;
      rows.push_back(rw);
    }

  // Each round also runs both register loops on every worker count, a quarter of the minimum
  // time each, so that each program's efficiency stands against what the machine scales to
  // in the same round.
  const bool with_fma = fma_available();
  const int loops = with_fma ? 2 : 1;
  std::vector<double> loop_rate[2];
  std::vector<std::vector<double>> loop_efficiency[2];
  for (int k = 0; k < 2; ++k) {
    loop_rate[k].assign(workers.size(), 0.0);
    loop_efficiency[k].assign(workers.size(), {});
  }
  const double loop_seconds = std::max(1.0, min_seconds / 4.0);

  for (int round = 0; round < rounds; ++round) {
    // This round's loop efficiencies, per kind of loop.
    std::vector<double> machine[2] = {std::vector<double>(workers.size(), 0.0),
                                      std::vector<double>(workers.size(), 0.0)};
    for (int k = 0; k < loops; ++k) {
      double first = 0.0; // this round's loop rate per thread at the first worker count
      for (std::size_t i = 0; i < workers.size(); ++i) {
        const double r = run_register_loop(workers[i], loop_seconds, static_cast<loop_kind>(k));
        loop_rate[k][i] += r / rounds;
        if (i == 0) first = r / workers[0];
        machine[k][i] = first > 0.0 ? r / (first * workers[i]) : 0.0;
        loop_efficiency[k][i].push_back(machine[k][i]);
      }
    }
    for (int p = 0; p < programs; ++p) {
      double base = 0.0; // this round's GHz-d/day per worker of the first worker count
      for (std::size_t i = 0; i < workers.size(); ++i) {
        row &rw = rows[static_cast<std::size_t>(p) * workers.size() + i];
        const int w = rw.workers;
        double ghz = 0.0;
        if (p < 2) {
          const result r = run(p, w, min_seconds, max_classes);
          if (r.classes.empty()) continue;
          ghz = time_weighted(r.classes, &class_figures::ghz_days);
          rw.rate.push_back(time_weighted(r.classes, &class_figures::rate_m));
          rw.wait.push_back(time_weighted(r.classes, &class_figures::wait_pct));
          rw.startup.push_back(r.startup_s);
          if (rw.classes == 0) rw.first_sp = r.classes.front().sieve_primes;
          rw.last_sp = r.classes.back().sieve_primes;
          rw.classes += r.classes.size();
        } else {
          ghz = run_yardstick(yardstick, w);
          if (ghz <= 0.0) continue;
        }
        rw.ghz.push_back(ghz);
        if (i == 0) base = ghz / w;
        if (base > 0.0) {
          rw.efficiency.push_back(ghz / (base * w));
          for (int k = 0; k < loops; ++k) {
            if (machine[k][i] > 0.0) rw.relative[k].push_back(ghz / (base * w) / machine[k][i]);
          }
        }
      }
    }
  }

  std::printf("kavrin -tf 66362159 64 65 on the host backend (%d hardware threads), stopped after "
              "the first classes, %d rounds; figures: medians over the rounds of the classes "
              "after the first two, weighted by time; efficiency: GHz-d/day per worker against "
              "the first row of the same program in the same round (median, lowest-highest)\n",
              cores, rounds);
  std::printf("%-9s %7s %10s %12s %9s %9s %19s %10s %11s %7s %7s %7s %9s\n", "program", "workers",
              "GHz-d/day", "Mcand/s", "wait %", "sieve %", "SievePrimes", "efficiency", "range",
              "vs mul", "vs fma", "classes", "startup s");
  for (const row &rw : rows) {
    if (rw.ghz.empty()) {
      std::printf("%-9s %7d   (%s)\n", rw.name.c_str(), rw.workers,
                  rw.name == "yardstick" ? "no figure from the yardstick" : "no progress line");
      continue;
    }
    char range[32] = "";
    if (!rw.efficiency.empty())
      std::snprintf(range, sizeof range, "%.2f-%.2f",
                    *std::min_element(rw.efficiency.begin(), rw.efficiency.end()),
                    *std::max_element(rw.efficiency.begin(), rw.efficiency.end()));
    char relative[2][32] = {"", ""};
    for (int k = 0; k < 2; ++k) {
      if (!rw.relative[k].empty())
        std::snprintf(relative[k], sizeof relative[k], "%.2f", median(rw.relative[k]));
    }
    if (rw.name == "yardstick") {
      std::printf("%-9s %7d %10.2f %12s %9s %9s %19s %10.2f %11s %7s %7s %7s %9s\n",
                  rw.name.c_str(), rw.workers, median(rw.ghz), "", "", "", "",
                  median(rw.efficiency), range, relative[0], relative[1], "", "");
      continue;
    }
    const double wait = median(rw.wait);
    char sp[32];
    std::snprintf(sp, sizeof sp, "%d -> %d", rw.first_sp, rw.last_sp);
    std::printf("%-9s %7d %10.2f %12.2f %9.2f %9.2f %19s %10.2f %11s %7s %7s %7zu %9.1f\n",
                rw.name.c_str(), rw.workers, median(rw.ghz), median(rw.rate), wait,
                wait >= 0 ? 100.0 - wait : -1.0, sp, median(rw.efficiency), range, relative[0],
                relative[1], rw.classes, median(rw.startup));
  }
  std::printf("machine: register-only loops, one thread a core, %.0f s per worker count and "
              "round, of 64-bit integer multiplies (mul) and of AVX2 fused multiply-adds (fma); "
              "efficiency as above (median, lowest-highest): how these cores add up for work "
              "that shares nothing. vs mul, vs fma: a program's efficiency over that loop's of "
              "the same round (median)\n",
              loop_seconds);
  const char *units[2] = {"G mul/s", "G fma/s"};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !with_fma) {
      std::printf("machine   (fma: no AVX2 and FMA here)\n");
      continue;
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
      const std::vector<double> &e = loop_efficiency[k][i];
      std::printf("machine   %7d %8.2f %s %10.2f %5.2f-%.2f (%s)\n", workers[i],
                  loop_rate[k][i] / 1e9, units[k], median(e), *std::min_element(e.begin(), e.end()),
                  *std::max_element(e.begin(), e.end()), k == 0 ? "mul" : "fma");
    }
  }
  return 0;
}
