// Drives the CPU sieve the way the class run does: start a class, draw grids of given sizes,
// keep k_base, and collect the offset j (k = k_start + j*CLASS_MODULUS) of every candidate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sieve_harness {

// sieve_setup() once per test process.
void ensure_setup();

struct class_run {
  std::vector<uint64_t> j;         // offsets of all candidates handed out, in call order
  uint64_t j_next = 0;             // offset of the bit the next call would resume at
  std::string printed;             // what sieve_start_class printed
  std::vector<uint32_t> last_grid; // the raw table of the last call
};

// Starts the class and draws grids of counts[0], counts[1], ... candidates. Fails the test if
// a call writes past its count or hands out offsets that do not increase strictly.
class_run run_class(unsigned int exponent, uint64_t k_start, int sieve_limit,
                    const std::vector<int> &counts);

// Continues the class already started: the next grids, appended to `run`.
void draw_grids(class_run &run, int sieve_limit, const std::vector<int> &counts);

// Compares offset lists by size and first difference (a full dump of two lists of 100000
// entries would bury the answer).
::testing::AssertionResult same_offsets(const std::vector<uint64_t> &got,
                                        const std::vector<uint64_t> &want);

// The n-th class c (n = 0, 1, ...) above k_min whose candidates can be factors: f = 1 or 7
// (mod 8) and f not divisible by an odd prime of CLASS_MODULUS.
uint64_t active_class(unsigned int exponent, uint64_t k_min, int n);

// The offsets j < span of the class from k_start that the sieve must hand out, from the
// oracle: no divisor among the sieving primes (the usable primes without those of
// CLASS_MODULUS). by_residues: by the residue walk instead of modular inverses.
std::vector<uint64_t> expected_offsets(unsigned int exponent, uint64_t k_start, int sieve_limit,
                                       uint64_t span, bool by_residues = false);

} // namespace sieve_harness
