// The primes of the GPU sieve's tables, from the tests' oracle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "params.h"
#include "support/oracle.h"

namespace gs_primes {

// The largest table the GPU sieve builds holds the first 1075766 primes (the last 16742237).
constexpr std::size_t table_max = 1075766;

inline const std::vector<std::uint32_t> &all() {
  return oracle::first_primes(table_max);
}

// The sieving primes of a table of `count` primes: every prime but those of CLASS_MODULUS
// (2 among them).
inline std::vector<std::uint32_t> sieving(int count) {
  return oracle::without_class_primes(oracle::first_primes(static_cast<std::size_t>(count)),
                                      CLASS_MODULUS);
}

} // namespace gs_primes
