// Factors of a finished class, from the result buffer to the factor reports and the range's
// list of factors.
#include <algorithm>

#include "engine/class_run.h"
#include "report/decimal.h"
#include "report/results.h"

int report_class_factors(mystuff_t *mystuff, bool limbs24) {
  const unsigned int *res = mystuff->h_RES;
  const int count = static_cast<int>(res[0]);
  const int stored = count < RESULT_MAX_FACTORS ? count : RESULT_MAX_FACTORS;
  int new_factors = count;
  int shown = 0;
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
    const auto &known = mystuff->known_factors;
    if (std::find(known.begin(), known.end(), text) != known.end()) {
      // The server has it already: not a result of this assignment.
      --new_factors;
      if (mystuff->run_mode != RUN_MODE_SELFTEST_STARTUP) {
        if (mystuff->print_mode == PRINT_MODE_COMPACT && n == 0) std::printf("\n");
        std::printf("%s%u has a factor: %s (known already, not reported)\n", "M", mystuff->exponent,
                    text);
      }
      continue;
    }
    mystuff->range_factors.push_back(text);
    const report_status status = report_factor(mystuff, shown++, text);
    if (status != report_status::recorded) {
      return status == report_status::stopped ? CLASS_REPORT_STOPPED : CLASS_REPORT_FAILED;
    }
  }
  if (count > RESULT_MAX_FACTORS) {
    const report_status status = report_factor(mystuff, count, nullptr);
    if (status != report_status::recorded) {
      return status == report_status::stopped ? CLASS_REPORT_STOPPED : CLASS_REPORT_FAILED;
    }
  }
  return new_factors;
}
