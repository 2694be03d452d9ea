// Test helpers: the wide kernel types to and from GMP integers, so that every arithmetic
// result is checked against GMP rather than against our own code.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>

#include "kernel_args/int_types.h"

namespace kt {

// Goes from the top word down, so w[0] is least significant and n = 0 gives 0. Words are added
// unmasked: with 24-bit limbs, {0x1000000, 0, 0} and {0, 1, 0} both give 2^24, so comparing values
// does not show that a limb is over-wide.
inline mpz_class words_to_mpz(const unsigned int *w, int n, int bits_per_word) {
  mpz_class r = 0;
  for (int i = n - 1; i >= 0; --i) {
    r <<= bits_per_word;
    r += w[i];
  }
  return r;
}

inline mpz_class to_mpz(int96 a) {
  const unsigned int w[3] = {a.w0, a.w1, a.w2};
  return words_to_mpz(w, 3, 32);
}
inline mpz_class to_mpz(int192 a) {
  const unsigned int w[6] = {a.w0, a.w1, a.w2, a.w3, a.w4, a.w5};
  return words_to_mpz(w, 6, 32);
}
inline mpz_class to_mpz(int72 a) {
  const unsigned int w[3] = {a.w0, a.w1, a.w2};
  return words_to_mpz(w, 3, 24);
}
inline mpz_class to_mpz(int144 a) {
  const unsigned int w[6] = {a.w0, a.w1, a.w2, a.w3, a.w4, a.w5};
  return words_to_mpz(w, 6, 24);
}

inline unsigned int word_of(const mpz_class &x, int i, int bits) {
  mpz_class t = x >> (bits * i);
  // The 1 is an mpz_class before the shift, because shifting a plain int by 32 would be undefined.
  mpz_class m = (mpz_class(1) << bits) - 1;
  t &= m;
  return static_cast<unsigned int>(t.get_ui());
}

// Bits from 96 up are dropped without notice: 2^96 + 5 becomes 5.
inline int96 to96(const mpz_class &x) {
  return int96{word_of(x, 0, 32), word_of(x, 1, 32), word_of(x, 2, 32)};
}
inline int72 to72(const mpz_class &x) {
  return int72{word_of(x, 0, 24), word_of(x, 1, 24), word_of(x, 2, 24)};
}
inline int192 to192(const mpz_class &x) {
  return int192{word_of(x, 0, 32), word_of(x, 1, 32), word_of(x, 2, 32),
                word_of(x, 3, 32), word_of(x, 4, 32), word_of(x, 5, 32)};
}

inline mpz_class pow2(int e) {
  return mpz_class(1) << e;
}

// Goes in as two 32-bit halves, since unsigned long may have only 32 bits and gmpxx takes no long
// long.
inline mpz_class from_u64(uint64_t v) {
  mpz_class r = static_cast<unsigned long>(v >> 32);
  r <<= 32;
  r += static_cast<unsigned long>(v & 0xffffffffu);
  return r;
}

inline std::string hex(const mpz_class &x) {
  return "0x" + x.get_str(16);
}

} // namespace kt
