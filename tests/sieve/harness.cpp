// Class runs of the CPU sieve for the tests (see harness.h).
#include "sieve/harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sieve/sieve.h"
#include "support/capture.h"
#include "support/oracle.h"

namespace sieve_harness {

void ensure_setup() {
  // Initialising a local static runs sieve_setup() on the first call only.
  static const bool done = [] {
    sieve_setup();
    return true;
  }();
  (void)done;
}

class_run run_class(unsigned int exponent, uint64_t k_start, int sieve_limit,
                    const std::vector<int> &counts) {
  ensure_setup();
  class_run run;
  testsupport::stdout_capture capture;
  sieve_start_class(exponent, k_start, sieve_limit);
  // The capture ends before the first grid is drawn, so printed holds the output of the class
  // start alone.
  run.printed = capture.finish();
  draw_grids(run, sieve_limit, counts);
  return run;
}

// Table entries count from the bit where the call resumed, so j_next is added to turn them into
// offsets from k_start. Every count must be at least 1, because table[count - 1] is read after the
// call.
void draw_grids(class_run &run, int sieve_limit, const std::vector<int> &counts) {
  constexpr uint32_t guard = 0xDEADBEEF;
  constexpr int guard_words = 64;
  for (int count : counts) {
    // The guard words behind the grid reveal a write past count, unless it stores the guard value
    // itself.
    std::vector<uint32_t> table(count + guard_words, guard);
    sieve_next_grid(count, table.data(), sieve_limit);
    for (int g = count; g < count + guard_words; ++g) {
      if (table[g] != guard) {
        ADD_FAILURE() << "sieve_next_grid(" << count << ") wrote entry " << g;
        break;
      }
    }
    for (int e = 0; e < count; ++e) {
      if (e > 0 && table[e] <= table[e - 1]) {
        ADD_FAILURE() << "offsets not increasing at entry " << e << " of " << count;
        break;
      }
      run.j.push_back(run.j_next + table[e]);
    }
    // With j_next at 100, a table of 0, 3, 7 yields offsets 100, 103, 107 and moves j_next to 108.
    run.j_next += static_cast<uint64_t>(table[count - 1]) + 1;
    table.resize(count);
    run.last_grid = std::move(table);
  }
}

::testing::AssertionResult same_offsets(const std::vector<uint64_t> &got,
                                        const std::vector<uint64_t> &want) {
  const size_t n = std::min(got.size(), want.size());
  for (size_t e = 0; e < n; ++e) {
    if (got[e] != want[e]) {
      return ::testing::AssertionFailure()
             << "candidate " << e << ": sieve j = " << got[e] << ", expected j = " << want[e];
    }
  }
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure()
           << got.size() << " candidates handed out, " << want.size() << " expected";
  }
  return ::testing::AssertionSuccess();
}

uint64_t active_class(unsigned int exponent, uint64_t k_min, int n) {
  for (uint64_t c = 0; c < CLASS_MODULUS; ++c) {
    // The && lowers n only on active classes: with n = 1 the first active class sees 1, the second
    // sees 0 and is returned.
    if (oracle::may_hold_factors(exponent, k_min + c, CLASS_MODULUS) && n-- == 0) return k_min + c;
  }
  ADD_FAILURE() << "no such active class";
  return k_min;
}

std::vector<uint64_t> expected_offsets(unsigned int exponent, uint64_t k_start, int sieve_limit,
                                       uint64_t span, bool by_residues) {
  const auto primes =
      oracle::without_class_primes(oracle::cpu_sieve_primes(exponent, sieve_limit), CLASS_MODULUS);
  // sieve_limit counts the primes of CLASS_MODULUS too, so exactly SIEVE_CLASS_PRIMES must drop
  // out of the list.
  EXPECT_EQ(primes.size(), static_cast<size_t>(sieve_limit - SIEVE_CLASS_PRIMES));
  const auto alive =
      by_residues ? oracle::survivors_by_residues(exponent, k_start, primes, span, CLASS_MODULUS)
                  : oracle::survivors(exponent, k_start, primes, span, CLASS_MODULUS);
  return oracle::alive_offsets(alive);
}

} // namespace sieve_harness
