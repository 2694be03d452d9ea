// The kernels of the BARRETT79 form (fixed shift 63, full correction; arith/pow_mul32.h):
// kavrin_barrett79 and kavrin_barrett79_gs.
#define KAVRIN_DEFINE_FORM_BARRETT79 ~, 1
#include "kernels/kernel_define.h"
