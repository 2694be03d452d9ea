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

// Whether kernel `id` may run the range bit_min .. stage_bit_max: its arithmetic is exact
// there and it meets the kernel's own conditions (a lower bit level of at least 64 or 65, one
// bit level for the 87/88/92 kernels). Whether the GPU sieve is available for the "_gs"
// kernels is the caller's question.
inline bool kernel_fits_range(int id, int bit_min, int stage_bit_max) {
  const int b = bit_min, B = stage_bit_max;
  switch (id) {
  case KERNEL_71BIT_MUL24:
    return B <= 71;
  case KERNEL_75BIT_MUL32:
  case KERNEL_75BIT_MUL32_GS:
    return B <= 75;
  case KERNEL_95BIT_MUL32:
  case KERNEL_95BIT_MUL32_GS:
    return B <= 95;
  case KERNEL_BARRETT76_MUL32:
  case KERNEL_BARRETT76_MUL32_GS:
    return b >= 64 && B <= 76;
  case KERNEL_BARRETT77_MUL32:
  case KERNEL_BARRETT77_MUL32_GS:
    return b >= 64 && B <= 77;
  case KERNEL_BARRETT79_MUL32:
  case KERNEL_BARRETT79_MUL32_GS:
    return b >= 64 && B <= 79;
  case KERNEL_BARRETT87_MUL32:
  case KERNEL_BARRETT87_MUL32_GS:
    return b >= 65 && B <= 87 && B - b == 1;
  case KERNEL_BARRETT88_MUL32:
  case KERNEL_BARRETT88_MUL32_GS:
    return b >= 65 && B <= 88 && B - b == 1;
  case KERNEL_BARRETT92_MUL32:
  case KERNEL_BARRETT92_MUL32_GS:
    return b >= 65 && B <= 92 && B - b == 1;
  default:
    return false;
  }
}
