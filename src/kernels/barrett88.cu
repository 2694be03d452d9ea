// The kernels of the BARRETT88 form (as BARRETT87; arith/pow_mul32.h): kavrin_barrett88 and
// kavrin_barrett88_gs.
#define KAVRIN_DEFINE_FORM_BARRETT88 ~, 1
#include "kernels/kernel_define.h"
