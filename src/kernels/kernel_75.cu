// The kernels of the MUL32_75 form (32-bit words, shift from each candidate's bit length, no
// correction; arith/pow_mul32.h): kavrin_75 and kavrin_75_gs.
#define KAVRIN_DEFINE_FORM_MUL32_75 ~, 1
#include "kernels/kernel_define.h"
