// Reference answers for the tests, from GMP and plain arithmetic and from none of the
// program's own code: the first primes, the primes the CPU sieve may use, which candidates
// f = 2*k*p + 1 of a class have a divisor among a set of primes, whether f divides
// M(p) = 2^p - 1, the multiplier k of a bit level, the classes that can hold factors, the
// factors of M(p) in a range by brute force, and the checkpoint checksum.
//
// The library is built once for both class counts: functions that depend on the class
// count take it as `class_modulus` (tests pass their CLASS_MODULUS).
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// ---- numbers

mpz_class to_mpz(std::uint64_t v);

// f = 2*k*p + 1, exact.
mpz_class candidate(std::uint32_t p, std::uint64_t k);

// True when f > 1 divides 2^p - 1, that is 2^p mod f == 1.
bool divides_mersenne(std::uint32_t p, const mpz_class &f);

// The multiplier of the largest candidate below 2^bits: floor((2^(bits-1) - 1) / p), and 1
// where bits < 1, where that is 0, or where it does not fit in 64 bits.
std::uint64_t k_for_bit_level(std::uint32_t p, int bits);

// First k searched for a range starting at bit_min: k_for_bit_level rounded down to a
// multiple of the class count.
std::uint64_t first_k_searched(std::uint32_t p, int bit_min, std::uint64_t class_modulus);

// ---- classes

// Whether candidates of k's class can divide M(p): f = 2kp + 1 is 1 or 7 (mod 8) and no odd
// prime of class_modulus divides f. Depends on k mod class_modulus only.
bool may_hold_factors(std::uint32_t p, std::uint64_t k, std::uint64_t class_modulus);

// The classes c (0 <= c < class_modulus) with may_hold_factors(p, c), ascending.
std::vector<int> active_classes(std::uint32_t p, int class_modulus);

// ---- factors of M(p) by brute force

struct factor {
  std::uint64_t k; // f = 2 * k * p + 1
  mpz_class f;
  bool prime;
};

// Every f = 2kp + 1 dividing M(p) for k = k_first, k_first + step, ... <= k_last, ascending
// (no sieve, no class filter).
std::vector<factor> factors(std::uint32_t p, std::uint64_t k_first, std::uint64_t k_last,
                            std::uint64_t step = 1);

// Every f = 2kp + 1 dividing M(p) with 2^bit_min <= f < 2^bit_max, trying every k.
std::vector<factor> factors_between(std::uint32_t p, int bit_min, int bit_max);

// The values of a factor list in its order; with primes_only, its prime members alone.
std::vector<mpz_class> values_of(const std::vector<factor> &list, bool primes_only = false);

// The decimal texts of a factor list, in its order.
std::vector<std::string> decimal_texts(const std::vector<factor> &list);

// ---- primes and sieve survivors

// The first `count` primes, 2 first, by a sieve of Eratosthenes. The table stays valid for
// the life of the process; safe to call from several threads.
const std::vector<std::uint32_t> &first_primes(std::size_t count);

// The size of the table of odd primes the CPU sieve chooses from (up to 2750479).
constexpr std::size_t cpu_sieve_table_size = 200025;

// The first sieve_limit odd primes of that table usable for the exponent: the exponent
// itself is left out, and so is every prime q = 1 (mod 2*exponent) with q = 1 or 7 (mod 8),
// which might be a factor. Empty when the table does not hold enough of them.
std::vector<std::uint32_t> cpu_sieve_primes(std::uint32_t exponent, int sieve_limit);

// The primes among `primes` that do not divide class_modulus (2 included): those a class is
// sieved with, the class filter having dealt with the others.
std::vector<std::uint32_t> without_class_primes(const std::vector<std::uint32_t> &primes,
                                                std::uint64_t class_modulus);

// alive[j], j < span: no prime of `primes` divides f = 2*(k_start + j*class_modulus)*p + 1.
// Per prime q the j with q | f are one residue class mod q when q does not divide the step
// 2*p*class_modulus (its least member from GMP's modular inverse, confirmed by dividing f
// itself), and all j or none otherwise.
std::vector<bool> survivors(std::uint32_t p, std::uint64_t k_start,
                            const std::vector<std::uint32_t> &primes, std::uint64_t span,
                            std::uint64_t class_modulus);

// The same by another road: f mod q for every j and every q, carried along j by adding the
// step mod q, starting from f(0) mod q taken by GMP.
std::vector<bool> survivors_by_residues(std::uint32_t p, std::uint64_t k_start,
                                        const std::vector<std::uint32_t> &primes,
                                        std::uint64_t span, std::uint64_t class_modulus);

// Whether no prime of `primes` divides 2*k*p + 1, by trial division of f itself.
bool survives_trial_division(std::uint32_t p, std::uint64_t k,
                             const std::vector<std::uint32_t> &primes);

// The j (ascending) with alive[j].
std::vector<std::uint64_t> alive_offsets(const std::vector<bool> &alive);

// ---- the checkpoint checksum

// The remainder of message(x) * x^32 divided by the generator x^32 + 04C11DB7 over GF(2),
// by carry-less long division with GMP. The register form of the checkpoint CRC (initial
// value 0, no reflection, no final inversion) computes exactly this remainder, by another
// road.
std::uint32_t crc_by_polynomial_division(const std::string &message);

// A checkpoint line: text, one space, the checksum of text in 8 upper-case hex digits.
std::string signed_checkpoint(const std::string &text);

} // namespace oracle
