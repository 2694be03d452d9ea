// The kernels of the BARRETT77 form (fixed shift 63, one correction; arith/pow_mul32.h):
// kavrin_barrett77 and kavrin_barrett77_gs.
#define KAVRIN_DEFINE_FORM_BARRETT77 ~, 1
#include "kernels/kernel_define.h"
