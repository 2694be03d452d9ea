// The kernels of the BARRETT76 form (fixed shift 63, no correction; arith/pow_mul32.h):
// kavrin_barrett76 and kavrin_barrett76_gs.
#define KAVRIN_DEFINE_FORM_BARRETT76 ~, 1
#include "kernels/kernel_define.h"
