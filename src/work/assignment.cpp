// Assignment checks, the k of a bit level and the work credit of a bit range.
#include "work/assignment.h"

#include <cmath>
#include <cstdio>

bool is_prime_u32(unsigned int n) {
  if (n == 2) return true;
  if (n < 2 || n % 2 == 0) return false;
  // Divisors below 65536 suffice: 65536^2 exceeds every 32-bit number.
  for (unsigned int d = 3; d < 65536 && d * d <= n; d += 2) {
    if (n % d == 0) return false;
  }
  return true;
}

// The reason for a rejection, or nullptr when the assignment is accepted.
static const char *rejection(unsigned int exponent, int bit_min, int bit_max) {
  if (exponent < 100000) return "WARNING: exponents < 100000 are not supported!\n";
  if (!is_prime_u32(exponent)) return "WARNING: exponent is not prime!\n";
  if (bit_min < 1) return "WARNING: bit_min < 1 doesn't make sense!\n";
  if (bit_min > 94) return "WARNING: bit_min > 94 is not supported!\n";
  if (bit_min >= bit_max) return "WARNING: bit_min >= bit_max doesn't make sense!\n";
  if (bit_max > 95) return "WARNING: bit_max > 95 is not supported!\n";
  // log2 of the largest k, with ln 2 and the limit 63.9 taken in single precision.
  const double log2_k_max =
      (bit_max - 1) - std::log(static_cast<double>(exponent)) / static_cast<double>(0.6931472f);
  if (log2_k_max > static_cast<double>(63.9f)) return "WARNING: k_max > 2^63.9 is not supported!\n";
  return nullptr;
}

int check_assignment(unsigned int exponent, int bit_min, int bit_max, int verbosity) {
  const char *reason = rejection(exponent, bit_min, bit_max);
  if (!reason) return 1;
  if (verbosity >= 1) {
    std::printf("%s", reason);
    std::printf("         Ignoring TF %s%u from 2^%d to 2^%d!\n", "M", exponent, bit_min, bit_max);
  }
  return 0;
}

uint64_t k_for_bit_level(unsigned int exponent, int bits) {
  if (bits >= 66 && bits <= 96 && exponent < (1ULL << (bits - 65))) return 1;
  if (bits > 96 || exponent == 0) return 1;
  uint64_t k;
  if (bits <= 64) {
    k = bits >= 1 ? ((1ULL << (bits - 1)) - 1) / exponent : 0;
  } else {
    // 2^(bits-1) - 1 has up to 95 bits; the quotient fits in 64 bits by the first rule.
    const unsigned __int128 top = (static_cast<unsigned __int128>(1) << (bits - 1)) - 1;
    k = static_cast<uint64_t>(top / exponent);
  }
  return k == 0 ? 1 : k;
}

double range_credit(unsigned int exponent, int bit_min, int bit_max) {
  double sum = 0.0;
  for (int b = bit_min + 1; b <= bit_max; ++b) {
    const double c = b <= 62 ? 0.01116 : (b <= 64 ? 0.017832 : 0.016968);
    sum += std::ldexp(1.0, b - 48) * c;
  }
  return 1680.0 / static_cast<double>(exponent) * sum;
}
