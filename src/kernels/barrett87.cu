// The kernels of the BARRETT87 form (shift bit_min - 1, no correction; arith/pow_mul32.h):
// kavrin_barrett87 and kavrin_barrett87_gs.
#define KAVRIN_DEFINE_FORM_BARRETT87 ~, 1
#include "kernels/kernel_define.h"
