// What a factoring launch tells the per-candidate arithmetic, the same for both forms: the
// exponent, described as the start power 2^e0 and the exp_bits_left low bits still to square
// through (e0 = exponent >> exp_bits_left, kernel_args/host_args.h make_start_power), and
// the launch's candidates from k_start on. The kernel table's argument kinds give the types:
// K72 passes k_start and the start power in 24-bit limbs (int72, int144), K96 and K96_BITMIN
// in 32-bit words (int96, int192).
#pragma once

#include "kernel_args/int_types.h"

namespace arith {

// What every candidate's exponentiation is told.
template <class StartPower> struct pow_args {
  unsigned int exponent;
  int exp_bits_left;
  StartPower start_power; // 2^(exponent >> exp_bits_left)
  int bit_min_minus_63;   // the forms whose reduction shift follows bit_min (K96_BITMIN) only
};

// The launch's candidates f = 2 k exponent + 1, k = k_start + offset * the class modulus,
// and the result buffer their factors go to.
template <class KStart, class StartPower> struct launch_args {
  unsigned int exponent;
  KStart k_start;
  pow_args<StartPower> pow;
  unsigned int *res;
};

} // namespace arith
