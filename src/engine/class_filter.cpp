// The class filter: a class is skipped when every f = 2*k*p + 1 in it is 3 or 5 mod 8 (no
// factor of a Mersenne number is) or divisible by one of the odd primes of CLASS_MODULUS.
#include "engine/tf.h"
#include "params.h"

int class_is_active(unsigned int exponent, uint64_t k_min, int c) {
  const uint64_t k = k_min + static_cast<uint64_t>(c);
  // 2*p*k mod 8 from the residues mod 8; the product of residues stays small.
  const uint64_t r8 = (2 * (exponent % 8) * (k % 8)) % 8;
  if (r8 == 2 || r8 == 4) return 0;
  if ((2 * (exponent % 3) * (k % 3)) % 3 == 2) return 0;
  if ((2 * (exponent % 5) * (k % 5)) % 5 == 4) return 0;
  if ((2 * (exponent % 7) * (k % 7)) % 7 == 6) return 0;
  if (CLASS_MODULUS % 11 == 0 && (2 * (exponent % 11) * (k % 11)) % 11 == 10) return 0;
  return 1;
}
