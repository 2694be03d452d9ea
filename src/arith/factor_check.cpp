// The factor check: 2^p mod f by left-to-right binary powering, each product formed by
// doubling and adding. With f < 2^96 every intermediate value stays below 2^97, well inside
// 128 bits. A check costs about 6000 additions, nothing beside a class run.
#include "arith/factor_check.h"

namespace {

using u128 = unsigned __int128;

// a * b mod f for a, b < f < 2^96: b's bits from the top, r = 2r (+ a), reduced each step.
u128 mul_mod(u128 a, u128 b, u128 f) {
  u128 r = 0;
  for (int bit = 95; bit >= 0; --bit) {
    r <<= 1;
    if (r >= f) r -= f;
    if ((b >> bit) & 1) {
      r += a;
      if (r >= f) r -= f;
    }
  }
  return r;
}

} // namespace

bool divides_mersenne(unsigned int exponent, const unsigned int words[3]) {
  const u128 f =
      (static_cast<u128>(words[2]) << 64) | (static_cast<u128>(words[1]) << 32) | words[0];
  if (f < 2) return false; // 1 divides everything but is no factor
  u128 r = 1;
  for (int bit = 31; bit >= 0; --bit) {
    r = mul_mod(r, r, f);
    if ((exponent >> bit) & 1u) {
      r <<= 1; // r < f < 2^96: no overflow
      if (r >= f) r -= f;
    }
  }
  return r == 1;
}
