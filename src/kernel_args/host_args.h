// Host side of a kernel launch: packing of k_start and of the start power into the wide
// argument types, and make_start_power, the split of the exponent into the precomputed
// power 2^e0 and the exp_bits_left low bits the kernel still has to square through.
// Plain host code; the class runs call these once per class or per launch.
#pragma once

#include "kernel_args/int_types.h"

// k as int96: w0 = low 32 bits, w1 = high 32 bits, w2 = 0.
int96 pack_k_start_96(unsigned long long k);

// k as int72 (24-bit limbs): w2 holds the top 16 bits.
int72 pack_k_start_72(unsigned long long k);

// 2^e0 as int192 (0 <= e0 < 192): bit e0 % 32 of word e0 / 32.
int192 pack_start_power_192(int e0);

// 2^e0 as int144 (0 <= e0 < 144): bit e0 % 24 of limb e0 / 24.
int144 pack_start_power_144(int e0);

struct start_power_t {
  int exp_bits_left; // low exponent bits not contained in the start power
  int e0;            // exponent >> exp_bits_left
};

// The shortest prefix e0 of the exponent's binary digits with e0 >= max(20, bit_min), so
// max(20, bit_min) <= e0 <= 2 * max(20, bit_min) - 1. For an exponent too short to reach
// that bound the whole exponent is taken (exp_bits_left 0).
start_power_t make_start_power(unsigned int exponent, int bit_min);
