// The tests' reference answers (see oracle.h): GMP for powers, inverses, divisibility and
// the checksum's polynomial division; plain sieves of Eratosthenes for the primes.
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace oracle {

// Works out expected values mainly in GMP integers, where intermediate products cannot overflow.
// candidate() turns a multiplier k into f = 2*k*p + 1 for the factor searches and for two of the
// sieve models. factors_between() narrows a bit range to a range of k through k_quotient() and
// leaves the search to factors(). Sieve survivors can be found by modular inverses, by running
// residues or by trial division. The prime tables in first_primes() are the state shared between
// calls, guarded by a mutex.
mpz_class to_mpz(std::uint64_t v) {
  mpz_class r;
  mpz_import(r.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
  return r;
}

namespace {

std::uint64_t to_u64(const mpz_class &v) {
  if (v < 0 || mpz_sizeinbase(v.get_mpz_t(), 2) > 64)
    throw std::out_of_range("oracle: value beyond 64 bits");
  std::uint64_t r = 0;
  // GMP writes nothing when v is zero, so the result relies on r having been set to 0.
  mpz_export(&r, nullptr, -1, sizeof r, 0, 0, v.get_mpz_t());
  return r;
}

// floor((2^(bits-1) - 1) / p), exact; 0 for bits < 1.
mpz_class k_quotient(std::uint32_t p, int bits) {
  if (bits < 1) return 0;
  // A candidate 2*k*p + 1 is below 2^bits exactly when k*p <= 2^(bits-1) - 1. With p = 11 and bits
  // = 8 this gives 127 / 11 = 11: k = 11 makes 243, below 256, and k = 12 makes 265.
  return ((mpz_class(1) << (bits - 1)) - 1) / p;
}

} // namespace

mpz_class candidate(std::uint32_t p, std::uint64_t k) {
  return 2 * to_mpz(k) * p + 1;
}

bool divides_mersenne(std::uint32_t p, const mpz_class &f) {
  if (f <= 1) return false;
  mpz_class r;
  const mpz_class two = 2;
  mpz_powm_ui(r.get_mpz_t(), two.get_mpz_t(), p, f.get_mpz_t());
  return r == 1;
}

std::uint64_t k_for_bit_level(std::uint32_t p, int bits) {
  const mpz_class q = k_quotient(p, bits);
  if (q == 0 || mpz_sizeinbase(q.get_mpz_t(), 2) > 64) return 1;
  return to_u64(q);
}

std::uint64_t first_k_searched(std::uint32_t p, int bit_min, std::uint64_t class_modulus) {
  return k_for_bit_level(p, bit_min) / class_modulus * class_modulus;
}

bool may_hold_factors(std::uint32_t p, std::uint64_t k, std::uint64_t class_modulus) {
  const mpz_class f = candidate(p, k);
  // f mod 8 depends on k mod 4, so one k speaks for its whole class when class_modulus is a
  // multiple of 4, as 420 and 4620 are.
  const unsigned long r8 = mpz_fdiv_ui(f.get_mpz_t(), 8);
  if (r8 != 1 && r8 != 7) return false;
  // The odd prime divisors of class_modulus, by trial division of it.
  std::uint64_t m = class_modulus;
  while (m % 2 == 0 && m > 0)
    m /= 2;
  // q ascends and each divisor found is divided out completely, so a q that divides m is prime.
  // 420 is reduced to 105 and then yields 3, 5 and 7.
  for (std::uint64_t q = 3; m > 1; q += 2) {
    if (m % q != 0) continue;
    while (m % q == 0)
      m /= q;
    if (mpz_divisible_ui_p(f.get_mpz_t(), q) != 0) return false;
  }
  return true;
}

std::vector<int> active_classes(std::uint32_t p, int class_modulus) {
  std::vector<int> out;
  for (int c = 0; c < class_modulus; ++c) {
    if (may_hold_factors(p, static_cast<std::uint64_t>(c),
                         static_cast<std::uint64_t>(class_modulus)))
      out.push_back(c);
  }
  return out;
}

std::vector<factor> factors(std::uint32_t p, std::uint64_t k_first, std::uint64_t k_last,
                            std::uint64_t step) {
  std::vector<factor> found;
  if (step == 0 || k_first > k_last) return found;
  mpz_class f = candidate(p, k_first);
  const mpz_class stride = 2 * to_mpz(step) * p;
  mpz_class r;
  const mpz_class two = 2;
  // k never passes k_last, so the subtraction in the exit test cannot go negative: from 2 to 10 by
  // 3 the loop tries 2, 5 and 8, then stops because 10 - 8 < 3.
  for (std::uint64_t k = k_first;; k += step, f += stride) {
    if (f > 1) {
      mpz_powm_ui(r.get_mpz_t(), two.get_mpz_t(), p, f.get_mpz_t());
      // Composite divisors are kept as well, marked as not prime: for p = 11, k = 1 and k = 4 give
      // the primes 23 and 89, and k = 93 gives their product 2047.
      if (r == 1) found.push_back({k, f, mpz_probab_prime_p(f.get_mpz_t(), 30) != 0});
    }
    if (k_last - k < step) break; // also no wrap-around at the top of the 64-bit range
  }
  return found;
}

std::vector<factor> factors_between(std::uint32_t p, int bit_min, int bit_max) {
  const mpz_class hi = k_quotient(p, bit_max); // the last k with f < 2^bit_max
  mpz_class lo = k_quotient(p, bit_min);       // f < 2^bit_min: a start just below the range
  if (lo < 1) lo = 1;
  if (hi < lo) return {};
  const mpz_class bottom = bit_min < 1 ? mpz_class(0) : mpz_class(1) << bit_min;
  std::vector<factor> out;
  // For p = 11 and bits 5 to 7, k runs from 1 to 5; k = 1 gives 23, below 2^5, and is dropped
  // here, while k = 4 gives 89 and stays.
  for (factor &x : factors(p, to_u64(lo), to_u64(hi))) {
    if (x.f >= bottom) out.push_back(std::move(x));
  }
  return out;
}

std::vector<mpz_class> values_of(const std::vector<factor> &list, bool primes_only) {
  std::vector<mpz_class> out;
  for (const factor &x : list) {
    if (x.prime || !primes_only) out.push_back(x.f);
  }
  return out;
}

std::vector<std::string> decimal_texts(const std::vector<factor> &list) {
  std::vector<std::string> out;
  for (const factor &x : list)
    out.push_back(x.f.get_str());
  return out;
}

const std::vector<std::uint32_t> &first_primes(std::size_t count) {
  static std::mutex m;
  // Tables are never changed or removed once stored, and the unique_ptr keeps each at a fixed
  // address, so a returned reference stays usable after the lock is released.
  static std::map<std::size_t, std::unique_ptr<const std::vector<std::uint32_t>>> tables;
  std::lock_guard lock(m);
  auto &table = tables[count];
  if (!table) {
    // The count-th prime is below n (ln n + ln ln n) for n >= 6.
    const double n = static_cast<double>(std::max<std::size_t>(count, 6));
    // For n = 6 this is 14 + 1 = 15, above the sixth prime, 13; smaller counts share that limit.
    const auto limit = static_cast<std::size_t>(n * (std::log(n) + std::log(std::log(n)))) + 1;
    std::vector<bool> composite(limit + 1, false);
    auto primes = std::make_unique<std::vector<std::uint32_t>>();
    primes->reserve(count);
    for (std::size_t q = 2; q <= limit && primes->size() < count; ++q) {
      if (composite[q]) continue;
      primes->push_back(static_cast<std::uint32_t>(q));
      for (std::size_t multiple = q * q; multiple <= limit; multiple += q)
        composite[multiple] = true;
    }
    if (primes->size() != count) throw std::logic_error("oracle: prime bound too small");
    table = std::move(primes);
  }
  return *table;
}

std::vector<std::uint32_t> cpu_sieve_primes(std::uint32_t exponent, int sieve_limit) {
  const std::vector<std::uint32_t> &primes = first_primes(cpu_sieve_table_size + 1);
  std::vector<std::uint32_t> out;
  const mpz_class two_p = mpz_class(exponent) * 2;
  for (std::size_t i = 1; i < primes.size(); ++i) { // the odd primes
    const std::uint32_t q = primes[i];
    if (static_cast<int>(out.size()) == sieve_limit) break;
    // Such a q has the form of a candidate, and sieving with it would strike out q itself. For
    // exponent 100043, 200087 = 2*100043 + 1 leaves 7 mod 8 and is skipped.
    const bool may_divide = mpz_class(q) % two_p == 1 && (q % 8 == 1 || q % 8 == 7);
    if (q == exponent || may_divide) continue;
    out.push_back(q);
  }
  if (static_cast<int>(out.size()) < sieve_limit) out.clear();
  return out;
}

std::vector<std::uint32_t> without_class_primes(const std::vector<std::uint32_t> &primes,
                                                std::uint64_t class_modulus) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t q : primes) {
    if (class_modulus % q != 0) out.push_back(q);
  }
  return out;
}

std::vector<bool> survivors(std::uint32_t p, std::uint64_t k_start,
                            const std::vector<std::uint32_t> &primes, std::uint64_t span,
                            std::uint64_t class_modulus) {
  std::vector<bool> alive(span, true);
  const mpz_class f0 = candidate(p, k_start);
  const mpz_class step = 2 * to_mpz(class_modulus) * p;
  mpz_class inverse, qq, j0, f;
  for (std::uint32_t q : primes) {
    qq = q;
    // f(j) = f0 + j*step, so q | f(j) exactly when j = -f0 * step^-1 (mod q).
    if (mpz_invert(inverse.get_mpz_t(), step.get_mpz_t(), qq.get_mpz_t()) == 0) {
      // q divides the step: f(j) = f0 (mod q) for every j.
      if (mpz_divisible_ui_p(f0.get_mpz_t(), q) != 0) alive.assign(span, false);
      continue;
    }
    j0 = -f0 * inverse;
    // The floor remainder lies in 0..q-1 even for a negative product. With p = 11, k_start = 0,
    // class_modulus = 4 and q = 3, f0 = 1 and step = 88, so j0 = -1 becomes 2, and f(2) = 177 =
    // 3*59.
    mpz_fdiv_r(j0.get_mpz_t(), j0.get_mpz_t(), qq.get_mpz_t());
    const std::uint64_t j = j0.get_ui();
    f = f0 + j0 * step;
    if (mpz_divisible_ui_p(f.get_mpz_t(), q) == 0) {
      ADD_FAILURE() << "oracle: " << q << " does not divide f at j = " << j;
    }
    for (std::uint64_t x = j; x < span; x += q)
      alive[x] = false;
  }
  return alive;
}

std::vector<bool> survivors_by_residues(std::uint32_t p, std::uint64_t k_start,
                                        const std::vector<std::uint32_t> &primes,
                                        std::uint64_t span, std::uint64_t class_modulus) {
  const mpz_class f0 = candidate(p, k_start);
  const mpz_class step = 2 * to_mpz(class_modulus) * p;
  std::vector<std::uint32_t> residue, increment;
  for (std::uint32_t q : primes) {
    residue.push_back(static_cast<std::uint32_t>(mpz_fdiv_ui(f0.get_mpz_t(), q)));
    increment.push_back(static_cast<std::uint32_t>(mpz_fdiv_ui(step.get_mpz_t(), q)));
  }
  std::vector<bool> alive(span, true);
  for (std::uint64_t j = 0; j < span; ++j) {
    bool divisible = false;
    // No early exit: each residue must advance for the next j, even once a divisor is found.
    for (std::size_t i = 0; i < primes.size(); ++i) {
      divisible |= residue[i] == 0;
      residue[i] += increment[i];
      // Residue and increment are both below the prime, so one subtraction brings the sum back
      // into range; the sum fits in 32 bits for primes below 2^31.
      if (residue[i] >= primes[i]) residue[i] -= primes[i];
    }
    alive[j] = !divisible;
  }
  return alive;
}

bool survives_trial_division(std::uint32_t p, std::uint64_t k,
                             const std::vector<std::uint32_t> &primes) {
  const unsigned __int128 f = static_cast<unsigned __int128>(k) * p * 2 + 1;
  for (std::uint32_t q : primes) {
    if (f % q == 0) return false;
  }
  return true;
}

std::vector<std::uint64_t> alive_offsets(const std::vector<bool> &alive) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t j = 0; j < alive.size(); ++j) {
    if (alive[j]) out.push_back(j);
  }
  return out;
}

std::uint32_t crc_by_polynomial_division(const std::string &message) {
  mpz_class r = 0;
  for (unsigned char c : message)
    r = (r << 8) + c;
  r <<= 32;
  const mpz_class generator("104C11DB7", 16);
  while (r != 0 && mpz_sizeinbase(r.get_mpz_t(), 2) > 32) {
    // Lines the generator's top bit up with that of r, so each XOR clears it and r gets shorter.
    // The single byte 01 becomes 2^32, and one XOR with shift 0 leaves 04C11DB7.
    const std::size_t shift = mpz_sizeinbase(r.get_mpz_t(), 2) - 33;
    r ^= generator << shift;
  }
  return static_cast<std::uint32_t>(r.get_ui());
}

std::string signed_checkpoint(const std::string &text) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", crc_by_polynomial_division(text));
  return text + " " + crc;
}

} // namespace oracle
