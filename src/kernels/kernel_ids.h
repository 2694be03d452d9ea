// Identity of the factoring kernels: the ids the factoring driver selects by and the
// self-test iterates over, and the display names that appear in "Using GPU kernel" and in
// result lines. Ids 1..9 are the CPU-sieve kernels, 10..17 their GPU-sieve ("_gs") twins.
// Header-only so that reporting and driver code can use it without linking the kernels.
#pragma once

enum kernel_id {
  KERNEL_AUTO = 0, // let the factoring driver choose
  KERNEL_71BIT_MUL24 = 1,
  KERNEL_75BIT_MUL32 = 2,
  KERNEL_95BIT_MUL32 = 3,
  KERNEL_BARRETT76_MUL32 = 4,
  KERNEL_BARRETT77_MUL32 = 5,
  KERNEL_BARRETT79_MUL32 = 6,
  KERNEL_BARRETT87_MUL32 = 7,
  KERNEL_BARRETT88_MUL32 = 8,
  KERNEL_BARRETT92_MUL32 = 9,
  KERNEL_75BIT_MUL32_GS = 10,
  KERNEL_95BIT_MUL32_GS = 11,
  KERNEL_BARRETT76_MUL32_GS = 12,
  KERNEL_BARRETT77_MUL32_GS = 13,
  KERNEL_BARRETT79_MUL32_GS = 14,
  KERNEL_BARRETT87_MUL32_GS = 15,
  KERNEL_BARRETT88_MUL32_GS = 16,
  KERNEL_BARRETT92_MUL32_GS = 17,
};

// Highest valid kernel id.
#define KERNEL_ID_MAX 17

// The display name of a kernel id; "UNKNOWN kernel" for 0 and for every id outside 1..17.
// The longest name has 18 characters, so it always fits mystuff.kernel_name.
inline const char *kernel_display_name(int id) {
  static const char *const names[KERNEL_ID_MAX + 1] = {
      "UNKNOWN kernel",     "71bit_mul24",        "75bit_mul32",        "95bit_mul32",
      "barrett76_mul32",    "barrett77_mul32",    "barrett79_mul32",    "barrett87_mul32",
      "barrett88_mul32",    "barrett92_mul32",    "75bit_mul32_gs",     "95bit_mul32_gs",
      "barrett76_mul32_gs", "barrett77_mul32_gs", "barrett79_mul32_gs", "barrett87_mul32_gs",
      "barrett88_mul32_gs", "barrett92_mul32_gs",
  };
  if (id < 0 || id > KERNEL_ID_MAX) return names[0];
  return names[id];
}

// True for the GPU-sieve kernels (ids 10..17), which read a sieve bit array instead of ktab.
inline bool kernel_is_gpu_sieve(int id) {
  return id >= KERNEL_75BIT_MUL32_GS && id <= KERNEL_BARRETT92_MUL32_GS;
}

// The bit level up to which a kernel's arithmetic is exact (0 for an unknown id). The
// selection rules add further conditions (lower bit level, one-bit ranges); see
// the factoring driver.
inline int kernel_factor_limit(int id) {
  static const int limits[KERNEL_ID_MAX + 1] = {0,  71, 75, 95, 76, 77, 79, 87, 88,
                                                92, 75, 95, 76, 77, 79, 87, 88, 92};
  if (id < 0 || id > KERNEL_ID_MAX) return 0;
  return limits[id];
}
