// Self-test runs over the table of known factors: for every case, every usable kernel runs
// tf on the case's class in a window around the known k, and must report exactly that
// factor.
#include "selftest/selftest.h"

#include <cstdio>

#include "engine/tf.h"
#include "kernels/kernel_ids.h"
#include "selftest/selftest_table.h"

// Reads exponent, bit_min and stage_bit_max from the record, so a caller must set these before
// asking. A GPU-sieve kernel needs sieve_on_gpu set and an exponent of at least
// gpu_sieve_min_exponent; other kernels depend on the bit range alone.
bool kernel_usable(int kernel, const mystuff_t *mystuff) {
  const bool gs =
      mystuff->sieve_on_gpu != 0 && mystuff->exponent >= mystuff->gpu_sieve_min_exponent;
  if (kernel_is_gpu_sieve(kernel) && !gs) return false;
  return kernel_fits_range(kernel, mystuff->bit_min, mystuff->stage_bit_max);
}

namespace {

// The usable kernels of a case, in the order the self-test runs them.
int usable_kernels(const mystuff_t *mystuff, int *kernels) {
  int n = 0;
  // Scanning the table once per order value makes the result independent of the row order in
  // kernel_rows. A row whose selftest_order lies outside 1 to KERNEL_ID_MAX is never picked. The
  // caller's array has KERNEL_ID_MAX entries, enough as long as no two rows share an order.
  for (int order = 1; order <= KERNEL_ID_MAX; ++order) {
    for (const kernel_row &row : kernel_rows) {
      if (row.selftest_order == order && kernel_usable(row.id, mystuff)) kernels[n++] = row.id;
    }
  }
  return n;
}

} // namespace

// Overwrites the exponent and bit levels in mystuff for each case and does not restore them.
int run_selftest(mystuff_t *mystuff, int simple) {
  int success[KERNEL_ID_MAX + 1] = {}, fail[KERNEL_ID_MAX + 1] = {};
  int tests = 0, successes = 0, missed = 0, wrong = 0, unknown = 0;

  const int cases = simple ? 9 : selftest_case_count;
  for (int i = 0; i < cases; ++i) {
    const int row = simple ? selftest_short_list[i] : i;
    const selftest_case &tc = selftest_cases[row];
    if (!simple) std::printf("########## testcase %d/%d ##########\n", i + 1, selftest_case_count);
    const int cls = static_cast<int>(tc.k % CLASS_MODULUS);
    // These fields must be set before usable_kernels, which selects by them. Each case covers a
    // single bit level: the short list's first entry, row 1, gives exponent 49635893 from 2^67 to
    // 2^68.
    mystuff->exponent = tc.exponent;
    mystuff->bit_min = tc.bit_level;
    mystuff->bit_max = tc.bit_level + 1;
    mystuff->stage_bit_max = tc.bit_level + 1;

    int kernels[KERNEL_ID_MAX];
    const int n = usable_kernels(mystuff, kernels);
    for (int i = 0; i < n; ++i) {
      const int id = kernels[i];
      ++tests;
      const int r = tf(mystuff, cls, tc.k, id);
      // A fatal error skips the remaining cases and the statistics.
      if (r == RET_FAILURE) return RET_FAILURE;
      if (r == SELFTEST_PASSED) {
        ++successes;
        if (!simple) ++success[id];
        continue;
      }
      if (r == SELFTEST_NOTHING_FOUND) {
        ++missed;
      } else if (r == SELFTEST_WRONG_FACTORS) {
        ++wrong;
      } else {
        ++unknown;
      }
      if (!simple) ++fail[id];
    }
  }

  std::printf("Selftest statistics\n");
  std::printf("  number of tests           %d\n", tests);
  std::printf("  successfull tests         %d\n", successes);
  if (missed) std::printf("  no factor found           %d\n", missed);
  if (wrong) std::printf("  wrong factor reported     %d\n", wrong);
  if (unknown) std::printf("  unknown return value      %d\n", unknown);
  if (!simple) {
    std::printf("\n");
    std::printf("  kernel             | success |   fail\n");
    std::printf("  -------------------+---------+-------\n");
    // Kernels that no case could use are listed too, with zeros in both columns.
    for (int id = 0; id <= KERNEL_ID_MAX; ++id)
      std::printf("  %-19s| %6d  | %6d\n", kernel_display_name(id), success[id], fail[id]);
  }
  std::printf("\n");
  if (tests == successes) {
    std::printf("selftest PASSED!\n\n");
    return 0;
  }
  std::printf("selftest FAILED!\n");
  std::printf("  random selftest offset was: %d\n\n", static_cast<int>(mystuff->selftest_offset));
  return 1;
}
