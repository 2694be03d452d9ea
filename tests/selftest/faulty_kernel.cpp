// For the test build kavrin-faulty: barrett76_mul32 reports its factors with the lowest bit
// of the first one flipped, as a kernel with a wrong carry would.
#include "engine/result_hook.h"
#include "kernels/kernel_ids.h"

void class_result_hook(int kernel, unsigned int *res) {
  if (kernel == KERNEL_BARRETT76_MUL32 && res[0] > 0) res[3] ^= 1u;
}
