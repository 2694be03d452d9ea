// The kernels of the MUL32_95 form (32-bit words, shift from each candidate's bit length, 128-bit
// remainders; arith/pow_mul32.h): kavrin_95 and kavrin_95_gs.
#define KAVRIN_DEFINE_FORM_MUL32_95 ~, 1
#include "kernels/kernel_define.h"
