// Kernel choice from the bit levels, the device and the GPU-sieve setting: the first rule
// that holds, in a fixed order, gives the kernel.
#include "engine/tf.h"
#include "kernels/kernel_ids.h"

namespace {

struct rule {
  int kernel;
  bool holds;
};

int first_holding(const rule *rules, int n) {
  for (int i = 0; i < n; ++i) {
    if (rules[i].holds) return rules[i].kernel;
  }
  return KERNEL_AUTO;
}

} // namespace

int select_kernel(const mystuff_t *mystuff) {
  const int b = mystuff->bit_min, B = mystuff->stage_bit_max;
  const bool gs =
      mystuff->sieve_on_gpu != 0 && mystuff->exponent >= mystuff->gpu_sieve_min_exponent;
  const bool r76 = b >= 64 && B <= 76, r77 = b >= 64 && B <= 77, r79 = b >= 64 && B <= 79;
  const bool one_bit = b >= 65 && B - b == 1;
  const bool r87 = one_bit && B <= 87, r88 = one_bit && B <= 88, r92 = one_bit && B <= 92;
  const bool r71 = B <= 71, r75 = B <= 75, r95 = B <= 95;
  const bool cc1 = mystuff->cc_major == 1;

  if (gs) {
    const rule gs_cc1[] = {{KERNEL_BARRETT76_MUL32_GS, r76}, {KERNEL_BARRETT77_MUL32_GS, r77},
                           {KERNEL_BARRETT87_MUL32_GS, r87}, {KERNEL_BARRETT88_MUL32_GS, r88},
                           {KERNEL_BARRETT79_MUL32_GS, r79}, {KERNEL_BARRETT92_MUL32_GS, r92},
                           {KERNEL_75BIT_MUL32_GS, r75},     {KERNEL_95BIT_MUL32_GS, r95}};
    const rule gs_other[] = {{KERNEL_BARRETT76_MUL32_GS, r76}, {KERNEL_BARRETT87_MUL32_GS, r87},
                             {KERNEL_BARRETT88_MUL32_GS, r88}, {KERNEL_BARRETT77_MUL32_GS, r77},
                             {KERNEL_BARRETT79_MUL32_GS, r79}, {KERNEL_BARRETT92_MUL32_GS, r92},
                             {KERNEL_75BIT_MUL32_GS, r75},     {KERNEL_95BIT_MUL32_GS, r95}};
    const int k = cc1 ? first_holding(gs_cc1, 8) : first_holding(gs_other, 8);
    if (k != KERNEL_AUTO) return k;
  }
  const rule cpu_cc1[] = {
      {KERNEL_BARRETT76_MUL32, r76}, {KERNEL_BARRETT77_MUL32, r77}, {KERNEL_71BIT_MUL24, r71},
      {KERNEL_BARRETT87_MUL32, r87}, {KERNEL_BARRETT88_MUL32, r88}, {KERNEL_BARRETT79_MUL32, r79},
      {KERNEL_BARRETT92_MUL32, r92}, {KERNEL_75BIT_MUL32, r75},     {KERNEL_95BIT_MUL32, r95}};
  const rule cpu_other[] = {{KERNEL_BARRETT76_MUL32, r76}, {KERNEL_BARRETT87_MUL32, r87},
                            {KERNEL_BARRETT88_MUL32, r88}, {KERNEL_BARRETT77_MUL32, r77},
                            {KERNEL_BARRETT79_MUL32, r79}, {KERNEL_BARRETT92_MUL32, r92},
                            {KERNEL_75BIT_MUL32, r75},     {KERNEL_95BIT_MUL32, r95}};
  return cc1 ? first_holding(cpu_cc1, 9) : first_holding(cpu_other, 8);
}
