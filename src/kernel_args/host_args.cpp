// Packing of the wide kernel arguments and the start-power split (see host_args.h).
#include "kernel_args/host_args.h"

int96 pack_k_start_96(unsigned long long k) {
  return int96{static_cast<unsigned int>(k), static_cast<unsigned int>(k >> 32), 0u};
}

int72 pack_k_start_72(unsigned long long k) {
  return int72{static_cast<unsigned int>(k & 0xffffffu),
               static_cast<unsigned int>((k >> 24) & 0xffffffu),
               static_cast<unsigned int>(k >> 48)};
}

int192 pack_start_power_192(int e0) {
  unsigned int w[6] = {0, 0, 0, 0, 0, 0};
  if (e0 >= 0 && e0 < 192) w[e0 / 32] = 1u << (e0 % 32);
  return int192{w[0], w[1], w[2], w[3], w[4], w[5]};
}

int144 pack_start_power_144(int e0) {
  unsigned int w[6] = {0, 0, 0, 0, 0, 0};
  if (e0 >= 0 && e0 < 144) w[e0 / 24] = 1u << (e0 % 24);
  return int144{w[0], w[1], w[2], w[3], w[4], w[5]};
}

start_power_t make_start_power(unsigned int exponent, int bit_min) {
  // n = index of the top bit: the number of doublings of 1 that reach the exponent, less one.
  int n = 0;
  for (unsigned long long t = 1; t < exponent; t <<= 1)
    ++n;
  --n;
  if (n < 0) n = 0; // exponent 1
  unsigned long long e0 = 1;
  while ((e0 < 20 || e0 < static_cast<unsigned long long>(bit_min < 0 ? 0 : bit_min)) && n > 0) {
    --n;
    e0 = 2 * e0 + ((exponent >> n) & 1u);
  }
  return start_power_t{n, static_cast<int>(e0)};
}
