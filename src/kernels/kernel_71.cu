// The kernels of the MUL24_71 form (24-bit limbs, arith/pow_mul24.h): kavrin_71.
#define KAVRIN_DEFINE_FORM_MUL24_71 ~, 1
#include "kernels/kernel_define.h"
