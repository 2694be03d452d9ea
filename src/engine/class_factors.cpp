// Factors of a finished class, from the result buffer to the factor reports.
#include "engine/class_run.h"
#include "report/decimal.h"
#include "report/results.h"

void report_class_factors(mystuff_t *mystuff, bool limbs24) {
  const unsigned int *res = mystuff->h_RES;
  const int count = static_cast<int>(res[0]);
  const int stored = count < RESULT_MAX_FACTORS ? count : RESULT_MAX_FACTORS;
  for (int n = 0; n < stored; ++n) {
    const unsigned int hi = res[1 + 3 * n], mid = res[2 + 3 * n], lo = res[3 + 3 * n];
    unsigned int words[6] = {lo, mid, hi, 0, 0, 0};
    if (limbs24) {
      // 24-bit limbs: lo + mid*2^24 + hi*2^48, regrouped into 32-bit words.
      words[0] = lo + (mid << 24);
      words[1] = (mid >> 8) + (hi << 16);
      words[2] = hi >> 16;
    }
    char text[DECIMAL_192_SIZE];
    to_decimal_192(words, text);
    report_factor(mystuff, n, text);
  }
  if (count > RESULT_MAX_FACTORS) report_factor(mystuff, count, nullptr);
}
