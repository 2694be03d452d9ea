// Decimal text of the factors the kernels report: up to 192 bits, most significant digit
// first, no sign, no separators, "0" for zero.
#pragma once

#include "kernel_args/int_types.h"

// A 192-bit value has at most 58 decimal digits; with the terminating zero 59 bytes suffice.
#define DECIMAL_192_SIZE 59

// Writes the decimal text of the value words[0] + words[1]*2^32 + ... + words[5]*2^160 into
// `out`, which must hold at least DECIMAL_192_SIZE bytes.
void to_decimal_192(const unsigned int words[6], char *out);

// An int96 (three full 32-bit words) as the 192-bit value w0, w1, w2, 0, 0, 0.
void to_decimal_int96(int96 value, char *out);

// An int72 (three 24-bit limbs) as the value w0 + w1*2^24 + w2*2^48, regrouped into 32-bit
// words first.
void to_decimal_int72(int72 value, char *out);
