// What every factoring thread does around the arithmetic: form its candidate
// f = 2*k*exponent + 1 from the launch's k_start and its offset. The class modulus is the
// caller's (a compile-time constant of each deliverable), so this header is the same for both.
#pragma once

#include "arith/wide_ops.h"

namespace candidate {

// k = k_start + offset * class_modulus, exact in 96 bits.
KAVRIN_HD int96 k_of(int96 k_start, unsigned int offset, unsigned int class_modulus) {
  return multiword::mad96_u32(k_start, offset, class_modulus);
}

// f = 2*k*exponent + 1 mod 2^96 (exact for every candidate below 2^96).
KAVRIN_HD int96 f_of(int96 k, unsigned int exponent) {
  const int96 x = multiword::mul96_u32(k, exponent);
  // Times two, plus one.
  return int96{(x.w0 << 1) | 1u, __funnelshift_l(x.w0, x.w1, 1), __funnelshift_l(x.w1, x.w2, 1)};
}

// The int72 form of k_start as the 24-bit kernel receives it, widened to 96-bit words.
KAVRIN_HD int96 k_of72(int72 k_start, unsigned int offset, unsigned int class_modulus) {
  const int96 k{k_start.w0 | (k_start.w1 << 24), (k_start.w1 >> 8) | (k_start.w2 << 16),
                k_start.w2 >> 16};
  return k_of(k, offset, class_modulus);
}

} // namespace candidate
