// Reference answers for the CPU sieve tests, computed with GMP and plain arithmetic and none of
// the sieve's own code: the odd primes, the primes a class may be sieved with, and which
// candidates f = 2*k*exponent + 1 of a class have a divisor among them.
#pragma once

#include <cstdint>
#include <vector>

namespace sieve_oracle {

// The first 200025 odd primes, by a sieve of Eratosthenes.
const std::vector<uint32_t> &odd_primes();

// The first sieve_limit odd primes usable for the exponent: the exponent itself is left out,
// and so is every prime q = 1 (mod 2*exponent) with q = 1 or 7 (mod 8), which might be a
// factor. Empty when the 200025 odd primes do not suffice.
std::vector<uint32_t> usable_primes(unsigned int exponent, int sieve_limit);

// The primes among `primes` that do not divide CLASS_MODULUS: those a class is sieved with.
std::vector<uint32_t> sieving_primes(const std::vector<uint32_t> &primes);

// alive[j], j < span: no prime of `primes` divides f = 2*(k_start + j*CLASS_MODULUS)*exponent+1.
// Per prime q the j with q | f form one residue class mod q; its start comes from GMP's modular
// inverse and is confirmed by dividing f itself.
std::vector<bool> survivors(unsigned int exponent, uint64_t k_start,
                            const std::vector<uint32_t> &primes, uint64_t span);

// The same by brute force: f mod q for every j and every q, carried along j by adding
// 2*exponent*CLASS_MODULUS mod q, starting from f(0) mod q taken by GMP.
std::vector<bool> survivors_brute_force(unsigned int exponent, uint64_t k_start,
                                        const std::vector<uint32_t> &primes, uint64_t span);

// The j (ascending) with alive[j].
std::vector<uint64_t> alive_offsets(const std::vector<bool> &alive);

} // namespace sieve_oracle
