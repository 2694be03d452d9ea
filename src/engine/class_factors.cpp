// Factors of a finished class, from the result buffer to the factor reports and the range's
// list of factors, and the host's check of each of them before anything is reported.
#include <algorithm>
#include <cstdio>

#include "engine/class_run.h"
#include "arith/factor_check.h"
#include "gpu/fault_injection.h"
#include "kernels/result_buffer.h"
#include "report/decimal.h"
#include "report/results.h"

namespace {

// Stored factor n of the result buffer as 32-bit words, least significant first, as the
// decimal conversion takes them.
void factor_words(const result_buffer &res, unsigned int n, unsigned int words[6]) {
  const int96 f = res.factor(n);
  words[0] = f.w0;
  words[1] = f.w1;
  words[2] = f.w2;
  words[3] = words[4] = words[5] = 0;
}

} // namespace

void inject_false_factors(unsigned int *words, int limb_bits) {
  // Bit 1 of the lowest word turns f = 1 or 7 (mod 8), which every factor of a Mersenne number
  // is, into 3 or 5 (mod 8), which none is: the altered value is never a factor.
  const result_buffer res(words, limb_bits);
  for (unsigned int n = 0; n < res.stored(); ++n) {
    if (injected_false_factor()) result_buffer::flip_low_limb(words, n, 2u);
  }
}

bool check_class_factors(const mystuff_t *mystuff, int limb_bits) {
  const result_buffer res(mystuff->h_RES, limb_bits);
  bool all = true;
  for (unsigned int n = 0; n < res.stored(); ++n) {
    unsigned int words[6];
    factor_words(res, n, words);
    if (divides_mersenne(mystuff->exponent, words)) continue;
    char text[DECIMAL_192_SIZE];
    to_decimal_192(words, text);
    if (all && mystuff->print_mode == PRINT_MODE_COMPACT) std::printf("\n");
    std::printf("ERROR: the GPU reported %s as a factor of %s%u in class %d, but it is none\n",
                text, "M", mystuff->exponent, mystuff->current_class);
    all = false;
  }
  return all;
}

int report_class_factors(mystuff_t *mystuff, int limb_bits) {
  const result_buffer res(mystuff->h_RES, limb_bits);
  const int count = static_cast<int>(res.count());
  const int stored = static_cast<int>(res.stored());
  int new_factors = count;
  int shown = 0;
  for (int n = 0; n < stored; ++n) {
    unsigned int words[6];
    factor_words(res, static_cast<unsigned int>(n), words);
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
