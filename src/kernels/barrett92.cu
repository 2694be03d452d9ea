// The kernels of the BARRETT92 form (shift bit_min - 1, full correction; arith/pow_mul32.h):
// kavrin_barrett92 and kavrin_barrett92_gs.
#define KAVRIN_DEFINE_FORM_BARRETT92 ~, 1
#include "kernels/kernel_define.h"
