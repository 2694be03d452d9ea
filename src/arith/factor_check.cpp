// The factor check: 2^p mod f by left-to-right binary powering, each product formed by
// doubling and adding. With f < 2^127 every sum of two residues stays below 2^128. A check
// of a 96-bit factor costs about 6000 additions, nothing beside a class run.
#include "arith/factor_check.h"

namespace {

using factor_check::u128;

// a * b mod f for a, b < f < 2^127: b's bits from the bottom, a doubled each step.
u128 mul_mod(u128 a, u128 b, u128 f) {
  u128 r = 0;
  while (b != 0) {
    if (b & 1) {
      r += a;
      if (r >= f) r -= f;
    }
    a += a;
    if (a >= f) a -= f;
    b >>= 1;
  }
  return r;
}

} // namespace

bool divides_mersenne(unsigned int exponent, u128 f) {
  if (f < 2 || f >= factor_check::LIMIT) return false;
  u128 r = 1;
  for (int bit = 31; bit >= 0; --bit) {
    r = mul_mod(r, r, f);
    if ((exponent >> bit) & 1u) {
      r += r;
      if (r >= f) r -= f;
    }
  }
  return r == 1;
}

bool divides_mersenne(unsigned int exponent, const unsigned int words[3]) {
  return divides_mersenne(exponent, (static_cast<u128>(words[2]) << 64) |
                                        (static_cast<u128>(words[1]) << 32) | words[0]);
}
