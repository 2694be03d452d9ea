// Levels run from the group's lowest bit level upwards; the budget check comes before each
// exponent's range is counted, so a run is reproducible from its budget alone.
#include "selftable/group_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "selftable/level_search.h"
#include "selftable/primes.h"

namespace selftable {

namespace {

constexpr uint32_t SIEVE_PRIME_LIMIT = 1 << 18;
// Successive levels start at different places in the exponent list, so that the rows of
// one group do not all share a handful of exponents.
constexpr size_t LEVEL_STRIDE = 61;

struct exponent_result {
  k_range range{1, 0};
  std::vector<uint64_t> ks;
};

bool has_row(const std::vector<table_row> &rows, uint32_t p, uint64_t k) {
  for (const table_row &r : rows) {
    if (r.exponent == p && r.k == k) return true;
  }
  return false;
}

} // namespace

group_result search_group(const group_def &group, const std::vector<table_row> &fixed,
                          const search_options &options) {
  group_result out;
  const double budget = group.k_budget * options.budget_scale;
  if (budget <= 0 || group.bit_lo > SEARCH_BIT_MAX) return out;

  const auto wall_start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();

  std::vector<uint32_t> exps = primes_in_range(group.p_lo, group.p_hi);
  if (group.descending) std::reverse(exps.begin(), exps.end());
  const size_t n = exps.size();
  const std::vector<uint32_t> sieve_primes = odd_primes_up_to(SIEVE_PRIME_LIMIT);
  const int threads = std::max(1, options.threads);
  std::vector<k_searcher> searchers(threads, k_searcher(sieve_primes));

  double spent = 0;
  for (int b = group.bit_lo; b <= std::min(group.bit_hi, SEARCH_BIT_MAX); ++b) {
    int want = options.rows_per_level;
    for (const table_row &r : fixed)
      want -= r.bit_level == b;
    out.last_level = b;
    level_stats stats{b, 0, 0, 0};
    const size_t offset = (static_cast<size_t>(b) * LEVEL_STRIDE) % n;
    // The ranges of a level have about the same size for every exponent of the group. A
    // batch holds about 2^24 k per thread, at least one exponent per thread: enough to
    // share out, small enough that little work goes past the point where the level stops.
    const uint64_t range_size = std::max<uint64_t>(1, k_range_of_level(exps[offset], b).size());
    const size_t per_thread = std::clamp<uint64_t>((1u << 24) / range_size, 1, 64);
    const size_t batch = static_cast<size_t>(threads) * per_thread;

    std::vector<exponent_result> results(batch);
    for (size_t first = 0; want > 0 && first < n && !out.budget_ran_out; first += batch) {
      const size_t count = std::min(batch, n - first);
      std::atomic<size_t> next{0};
      auto work = [&](k_searcher &searcher) {
        for (size_t i; (i = next++) < count;) {
          const uint32_t p = exps[(offset + first + i) % n];
          results[i].range = k_range_of_level(p, b);
          results[i].ks.clear();
          if (!results[i].range.empty()) {
            results[i].ks = searcher.prime_factors(p, results[i].range.k_lo, results[i].range.k_hi);
          }
        }
      };
      std::vector<std::thread> pool;
      for (int t = 1; t < threads; ++t)
        pool.emplace_back(work, std::ref(searchers[t]));
      work(searchers[0]);
      for (std::thread &t : pool)
        t.join();

      for (size_t i = 0; i < count && want > 0; ++i) {
        const exponent_result &res = results[i];
        if (res.range.empty()) continue;
        const double size = static_cast<double>(res.range.size());
        if (spent + size > budget) {
          out.budget_ran_out = true;
          break;
        }
        spent += size;
        stats.k_searched += size;
        ++stats.exponents;
        const uint32_t p = exps[(offset + first + i) % n];
        // One row per exponent and level: its smallest new factor.
        for (uint64_t k : res.ks) {
          if (has_row(fixed, p, k)) continue;
          out.rows.push_back({p, b, k});
          ++stats.rows;
          --want;
          break;
        }
      }
    }
    out.levels.push_back(stats);
    if (out.budget_ran_out) break;
  }
  out.k_searched = spent;
  out.cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  out.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  return out;
}

} // namespace selftable
