// The search of one exponent's k range for prime factors f = 2*k*p + 1 of M(p) with
// f < 2^64: a segmented sieve over k removes candidates with small prime divisors and those
// that are 3 or 5 mod 8, and the survivors get an exact 2^p mod f.
#pragma once

#include <cstdint>
#include <vector>

namespace selftable {

// The k with 2^bit_level <= 2*k*p + 1 < 2^(bit_level+1), as an inclusive range; empty
// (k_lo > k_hi) when no such k >= 1 exists. bit_level <= 63.
struct k_range {
  uint64_t k_lo, k_hi;
  bool empty() const { return k_lo > k_hi; }
  uint64_t size() const { return empty() ? 0 : k_hi - k_lo + 1; }
};
k_range k_range_of_level(uint32_t p, int bit_level);

// One searcher per thread: it owns the sieve segment and the per-prime state.
class k_searcher {
public:
  // sieve_primes: odd primes, ascending; the sieve uses a prefix of them sized to the range.
  explicit k_searcher(const std::vector<uint32_t> &sieve_primes);

  // Every k of [k_lo, k_hi] (k_lo >= 1, 2*k_hi*p + 1 < 2^64) for which 2*k*p + 1 is a prime
  // dividing M(p), ascending.
  std::vector<uint64_t> prime_factors(uint32_t p, uint64_t k_lo, uint64_t k_hi);

private:
  void search_residue(uint32_t p, uint64_t r, uint64_t j_lo, uint64_t j_hi,
                      std::vector<uint64_t> &found);
  void flush(uint32_t p, std::vector<uint64_t> &found);

  const std::vector<uint32_t> &primes_;
  std::vector<uint8_t> segment_;
  std::vector<uint32_t> survivors_; // positions of one segment that survived the sieve
  std::vector<uint32_t> next_;      // per sieving prime: its next position in the segment
  std::vector<uint64_t> pending_;   // candidate k waiting for a full set of lanes
};

} // namespace selftable
