// Reference answers for the GPU sieve tests, from GMP and plain arithmetic and none of the
// sieve's own code: the first primes, which candidates f = 2*k*p + 1 of a pass have a divisor
// among the sieving primes, and the factors of M(p) in a range by brute force.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gs_oracle {

// The first 1075766 primes (the largest table the GPU sieve builds), by a plain sieve of
// Eratosthenes.
const std::vector<unsigned int> &primes();

// The sieving primes of a table of `count` primes: every prime but 2 and the primes of
// CLASS_MODULUS.
std::vector<unsigned int> sieving_primes(int count);

// alive[j], j < nbits: no prime of `sieving` divides f = 2*(k_min + j*CLASS_MODULUS)*p + 1.
// Per prime q the j with q | f are one residue class mod q (q does not divide 2*p*CLASS_MODULUS);
// its least member comes from GMP's modular inverse and is confirmed by dividing f itself.
std::vector<bool> survivors(unsigned int p, uint64_t k_min,
                            const std::vector<unsigned int> &sieving, uint64_t nbits);

// Whether no prime of `sieving` divides 2*k*p + 1, by trial division of f itself.
bool survives_trial_division(unsigned int p, uint64_t k, const std::vector<unsigned int> &sieving);

// Decimal texts of every f = 2*k*p + 1 with 2^p mod f = 1, for k in [k_first, k_last] with
// k = k_first (mod step) (step 1: every k), and, when bit_min/bit_max are given (>= 0), only
// 2^bit_min <= f < 2^bit_max. Ascending.
std::vector<std::string> factors(unsigned int p, uint64_t k_first, uint64_t k_last, uint64_t step,
                                 int bit_min = -1, int bit_max = -1);

} // namespace gs_oracle
