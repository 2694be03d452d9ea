// Checks shared by every path to factoring: is an assignment workable at all, the k of the
// largest candidate below a bit level, and the work credit of a bit range in GHz-days.
#pragma once

#include <cstdint>

// 1 if M(exponent) from 2^bit_min to 2^bit_max can be worked on, else 0. At verbosity >= 1 a
// rejection prints its reason and the ignored range.
int check_assignment(unsigned int exponent, int bit_min, int bit_max, int verbosity);

// k of the largest candidate 2*k*exponent+1 below 2^bits: floor((2^(bits-1) - 1) / exponent),
// never 0; 1 wherever the quotient would not fit in 64 bits.
uint64_t k_for_bit_level(unsigned int exponent, int bits);

// GHz-days of trial factoring M(exponent) from 2^bit_min to 2^bit_max; 0 for an empty range.
double range_credit(unsigned int exponent, int bit_min, int bit_max);

// Trial division, exact for every 32-bit number.
bool is_prime_u32(unsigned int n);
