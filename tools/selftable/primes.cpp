// Sieve of Eratosthenes for the small primes and the exponent ranges, and Miller-Rabin with
// the twelve prime bases below 40, which is exact below 3.3 * 10^24 and so for all 64-bit n.
#include "selftable/primes.h"

#include <cstddef>

namespace selftable {

using u128 = unsigned __int128;

// Lists odd primes by sieving and hands them to primes_in_range, which crosses off a segment with
// them; is_prime_u64 instead tests one number through powmod and mulmod. The list leaves out 2 and
// is empty for a limit below 3.
std::vector<uint32_t> odd_primes_up_to(uint32_t limit) {
  std::vector<bool> composite(limit + 1, false);
  std::vector<uint32_t> primes;
  for (uint64_t n = 3; n <= limit; n += 2) {
    if (composite[n]) continue;
    primes.push_back(static_cast<uint32_t>(n));
    // Smaller odd multiples of n were crossed off by a smaller prime; n * n needs 64 bits.
    for (uint64_t m = n * n; m <= limit; m += 2 * n)
      composite[m] = true;
  }
  return primes;
}

std::vector<uint32_t> primes_in_range(uint32_t lo, uint32_t hi) {
  std::vector<uint32_t> out;
  if (hi < lo) return out;
  // Segment [lo, hi] crossed off with the primes up to sqrt(hi).
  uint32_t root = 1;
  while (static_cast<uint64_t>(root + 1) * (root + 1) <= hi)
    ++root;
  const std::vector<uint32_t> small = odd_primes_up_to(root);
  std::vector<bool> composite(static_cast<size_t>(hi - lo) + 1, false);
  for (uint32_t q : small) {
    // First multiple of q from lo on: lo = 100, q = 7 gives 106 / 7 * 7 = 105. Raising it to q * q
    // keeps q itself from being crossed off.
    uint64_t start = (static_cast<uint64_t>(lo) + q - 1) / q * q;
    if (start < static_cast<uint64_t>(q) * q) start = static_cast<uint64_t>(q) * q;
    for (uint64_t m = start; m <= hi; m += q)
      composite[m - lo] = true;
  }
  for (uint64_t n = lo; n <= hi; ++n) {
    if (n < 2 || composite[n - lo]) continue;
    // The sieving primes lack 2, so even n are still unmarked here.
    if (n % 2 == 0 && n != 2) continue;
    out.push_back(static_cast<uint32_t>(n));
  }
  return out;
}

static uint64_t mulmod(uint64_t a, uint64_t b, uint64_t n) {
  return static_cast<uint64_t>(static_cast<u128>(a) * b % n);
}

static uint64_t powmod(uint64_t a, uint64_t e, uint64_t n) {
  uint64_t r = 1;
  a %= n;
  while (e) {
    if (e & 1) r = mulmod(r, a, n);
    a = mulmod(a, a, n);
    e >>= 1;
  }
  return r;
}

bool is_prime_u64(uint64_t n) {
  static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (uint64_t b : bases) {
    // From here on n is odd and above 37, so s is at least 1.
    if (n % b == 0) return n == b;
  }
  uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (uint64_t b : bases) {
    uint64_t x = powmod(b, d, n);
    if (x == 1 || x == n - 1) continue;
    bool witness = true;
    // For n = 41, d = 5 and s = 3: base 2 gives 32, whose square is 40 = n - 1, so 2 is no
    // witness.
    for (int i = 1; i < s && witness; ++i) {
      x = mulmod(x, x, n);
      if (x == n - 1) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

} // namespace selftable
