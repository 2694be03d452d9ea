// Candidates are split by k mod 4: f = 2kp + 1 is 1 or 7 mod 8 exactly when kp mod 4 is 0
// or 3, which allows two residues r of k mod 4. Within one residue k = 4j + r and
// f = 8pj + (2rp + 1), so a prime q divides f for j in one residue class mod q, and the
// sieve over j crosses those off. Survivors go to the lockstep 2^p mod f in sets of LANES.
#include "selftable/level_search.h"

#include <algorithm>
#include <cstring>

#include "selftable/modpow.h"
#include "selftable/primes.h"

namespace selftable {

namespace {

constexpr uint64_t SEGMENT = 1 << 18; // bytes of sieve per step, sized for the L2 cache

// x^-1 mod q for 0 < x < q, q prime (extended Euclid).
uint32_t inverse_mod(uint32_t x, uint32_t q) {
  int64_t r0 = q, r1 = x, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t quot = r0 / r1;
    const int64_t r2 = r0 - quot * r1, t2 = t0 - quot * t1;
    r0 = r1, r1 = r2, t0 = t1, t1 = t2;
  }
  return static_cast<uint32_t>(t0 < 0 ? t0 + q : t0);
}

} // namespace

k_range k_range_of_level(uint32_t p, int bit_level) {
  const u128 two_p = 2 * static_cast<u128>(p);
  const u128 lo = static_cast<u128>(1) << bit_level;             // f >= lo
  const u128 hi = (static_cast<u128>(1) << (bit_level + 1)) - 1; // f <= hi
  // 2kp + 1 >= lo  <=>  k >= (lo - 1) / 2p, rounded up; 2kp + 1 <= hi  <=>  k <= (hi - 1) / 2p.
  uint64_t k_lo = static_cast<uint64_t>((lo - 1 + two_p - 1) / two_p);
  if (k_lo == 0) k_lo = 1;
  const uint64_t k_hi = static_cast<uint64_t>((hi - 1) / two_p);
  return {k_lo, k_hi};
}

k_searcher::k_searcher(const std::vector<uint32_t> &sieve_primes)
    : primes_(sieve_primes), segment_(SEGMENT), survivors_(SEGMENT), next_(sieve_primes.size()) {}

std::vector<uint64_t> k_searcher::prime_factors(uint32_t p, uint64_t k_lo, uint64_t k_hi) {
  std::vector<uint64_t> found;
  const uint64_t residues[2] = {0, (3 * static_cast<uint64_t>(p)) % 4};
  for (uint64_t r : residues) {
    if (k_hi < r) continue;
    const uint64_t j_lo = k_lo <= r ? 0 : (k_lo - r + 3) / 4;
    const uint64_t j_hi = (k_hi - r) / 4;
    if (j_lo <= j_hi) search_residue(p, r, j_lo, j_hi, found);
  }
  flush(p, found);
  std::sort(found.begin(), found.end());
  return found;
}

void k_searcher::search_residue(uint32_t p, uint64_t r, uint64_t j_lo, uint64_t j_hi,
                                std::vector<uint64_t> &found) {
  const uint64_t span = j_hi - j_lo + 1;
  const uint64_t f0 = 2 * r * p + 1; // f at j = 0
  // A prime costs an inverse per range, so short ranges sieve with few primes or none.
  const uint64_t q_limit = span / 16;
  size_t n = 0;
  while (n < primes_.size() && primes_[n] <= q_limit)
    ++n;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t q = primes_[i];
    const uint32_t step = static_cast<uint32_t>((8 * static_cast<uint64_t>(p)) % q);
    if (step == 0) {
      next_[i] = UINT32_MAX; // q = p never divides f = 1 (mod p)
      continue;
    }
    // q | f  <=>  j = -(2rp + 1) / 8p (mod q)
    const uint64_t root = (q - f0 % q) % q * inverse_mod(step, q) % q;
    const uint64_t off = j_lo % q;
    next_[i] = static_cast<uint32_t>((root + q - off) % q);
  }
  for (uint64_t j0 = j_lo; j0 <= j_hi; j0 += SEGMENT) {
    const uint64_t len = std::min<uint64_t>(SEGMENT, j_hi - j0 + 1);
    std::memset(segment_.data(), 0, len);
    for (size_t i = 0; i < n; ++i) {
      uint64_t pos = next_[i];
      if (pos == UINT32_MAX) continue;
      const uint32_t q = primes_[i];
      for (; pos < len; pos += q)
        segment_[pos] = 1;
      next_[i] = static_cast<uint32_t>(pos - len);
    }
    // The sieve also crossed off f = q itself where a candidate is one of its primes.
    if (j0 == j_lo && n > 0 && 8 * static_cast<uint64_t>(p) * j0 + f0 <= primes_[n - 1]) {
      segment_[0] = 0;
    }
    // Survivors are collected without a branch per position: about one position in ten
    // survives, a rate at which a branch would be mispredicted often.
    size_t count = 0;
    for (uint64_t i = 0; i < len; ++i) {
      survivors_[count] = static_cast<uint32_t>(i);
      count += segment_[i] == 0;
    }
    for (size_t s = 0; s < count; ++s) {
      pending_.push_back(4 * (j0 + survivors_[s]) + r);
      if (pending_.size() == LANES) flush(p, found);
    }
  }
}

void k_searcher::flush(uint32_t p, std::vector<uint64_t> &found) {
  if (pending_.empty()) return;
  const size_t used = pending_.size();
  u64 f[LANES];
  bool hit[LANES];
  for (int l = 0; l < LANES; ++l) {
    const uint64_t k = pending_[static_cast<size_t>(l) < used ? l : 0];
    f[l] = 2 * k * p + 1;
  }
  pow2_mod_lanes(p, f, hit);
  for (size_t l = 0; l < used; ++l) {
    if (hit[l] && is_prime_u64(f[l])) found.push_back(pending_[l]);
  }
  pending_.clear();
}

} // namespace selftable
