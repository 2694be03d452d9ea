// The fixed-width unsigned integers that cross from host to device: plain structs of
// 32-bit words, least significant word w0 first, passed to kernels by value.
//   int72  / int144: 24-bit limbs in each word (upper 8 bits zero), used only by kavrin_71;
//   int96  / int192: full 32-bit words, used by every other kernel.
// Usable from host .cpp files and from device code alike (no CUDA keywords here).
#pragma once

// w0 + w1*2^24 + w2*2^48, each limb below 2^24.
struct int72 {
  unsigned int w0, w1, w2;
};

// w0 + w1*2^32 + w2*2^64.
struct int96 {
  unsigned int w0, w1, w2;
};

// Sum of wi*2^(24*i), i = 0..5, each limb below 2^24.
struct int144 {
  unsigned int w0, w1, w2, w3, w4, w5;
};

// Sum of wi*2^(32*i), i = 0..5.
struct int192 {
  unsigned int w0, w1, w2, w3, w4, w5;
};

static_assert(sizeof(int72) == 12 && sizeof(int96) == 12, "three 32-bit words");
static_assert(sizeof(int144) == 24 && sizeof(int192) == 24, "six 32-bit words");
