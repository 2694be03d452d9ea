// Independent oracle for the end-to-end tests: factors of M(p) = 2^p - 1 by brute force with
// GMP, testing every multiplier k of a range (no sieve, no class filter), and the k range that
// a bit range covers, also computed with GMP rather than with the program's own helper.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <vector>

namespace e2e {

struct known_factor {
  std::uint64_t k; // f = 2 * k * p + 1
  mpz_class f;
  bool prime;
};

// f = 2 * k * p + 1.
mpz_class candidate(std::uint32_t p, std::uint64_t k);

// True when f divides 2^p - 1 (f > 1), that is 2^p mod f == 1.
bool divides_mersenne(std::uint32_t p, const mpz_class &f);

// Every f = 2kp + 1 with k_lo <= k <= k_hi that divides M(p), in increasing order. When
// `modulus` is non-zero only the k with k mod modulus == residue are tried (one class).
std::vector<known_factor> brute_force(std::uint32_t p, std::uint64_t k_lo, std::uint64_t k_hi,
                                      std::uint64_t modulus = 0, std::uint64_t residue = 0);

// The multiplier of the largest candidate below 2^bits: floor((2^(bits-1) - 1) / p), and 1
// where that is 0 or does not fit in 64 bits.
std::uint64_t k_below_bit_level(std::uint32_t p, int bits);

// First k the program searches for a range starting at bit_min: k_below_bit_level rounded
// down to a multiple of the class count.
std::uint64_t first_k_searched(std::uint32_t p, int bit_min, std::uint64_t class_modulus);

} // namespace e2e
