// The kernels a self-test case may run, written down as data from the self-test's rule
// table, independently of kernel_usable(): per id the lowest bit_min, the highest
// stage_bit_max, whether the range must be one bit wide, and whether it is a GPU-sieve kernel.
// It restates on purpose what the kernel table's rows say (kernels/kernel_ids.h: the factor
// limit, lowest_bit_min, one_bit_level, the sieve and the self-test order), so that a wrong
// row fails the self-test's tests instead of agreeing with itself: a new kernel is a row there
// and a line here.
#pragma once

namespace selftest_rules {

struct rule {
  int id;
  bool gpu_sieve;
  int bit_min_at_least;
  int stage_bit_max_at_most;
  bool one_bit_only;
};

inline constexpr rule kRules[] = {
    {1, false, 0, 71, false},  {2, false, 0, 75, false},  {10, true, 0, 75, false},
    {3, false, 0, 95, false},  {11, true, 0, 95, false},  {4, false, 64, 76, false},
    {12, true, 64, 76, false}, {5, false, 64, 77, false}, {13, true, 64, 77, false},
    {6, false, 64, 79, false}, {14, true, 64, 79, false}, {7, false, 65, 87, true},
    {15, true, 65, 87, true},  {8, false, 65, 88, true},  {16, true, 65, 88, true},
    {9, false, 65, 92, true},  {17, true, 65, 92, true},
};

// gs: the GPU sieve is on and the exponent has reached its minimum.
inline bool usable(int id, int bit_min, int stage_bit_max, bool gs) {
  for (const rule &r : kRules) {
    if (r.id != id) continue;
    if (r.gpu_sieve && !gs) return false;
    if (r.one_bit_only && stage_bit_max - bit_min != 1) return false;
    return bit_min >= r.bit_min_at_least && stage_bit_max <= r.stage_bit_max_at_most;
  }
  return false;
}

// The order in which a case runs its usable kernels.
inline constexpr int kRunOrder[] = {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9};

} // namespace selftest_rules
