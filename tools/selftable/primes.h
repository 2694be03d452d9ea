// Prime helpers of the table generator: the small primes for sieving, the prime exponents
// of a range, and an exact primality test for the factors it finds.
#pragma once

#include <cstdint>
#include <vector>

namespace selftable {

// Every prime q with 3 <= q <= limit, ascending.
std::vector<uint32_t> odd_primes_up_to(uint32_t limit);

// Every prime p with lo <= p <= hi, ascending (hi < 2^32).
std::vector<uint32_t> primes_in_range(uint32_t lo, uint32_t hi);

// Deterministic Miller-Rabin: exact for every n < 2^64.
bool is_prime_u64(uint64_t n);

} // namespace selftable
