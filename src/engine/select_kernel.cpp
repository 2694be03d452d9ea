// Kernel choice from the bit levels, the device and the GPU-sieve setting: among the kernels
// of the kernel table that fit the range, the GPU-sieve kernels when the GPU sieve runs this
// exponent, else (or when none fits) the CPU-sieve kernels; of those the one with the lowest
// selection rank for the device's compute capability.
#include "engine/tf.h"
#include "kernels/kernel_ids.h"

namespace {

int best_fitting(kernel_sieve sieve, bool cc1, int bit_min, int stage_bit_max) {
  int best = KERNEL_AUTO, best_rank = 0;
  for (const kernel_row &row : kernel_rows) {
    const int rank = cc1 ? row.rank_cc1 : row.rank_other;
    if (row.sieve != sieve || rank == 0) continue;
    if (!kernel_fits_range(row.id, bit_min, stage_bit_max)) continue;
    if (best == KERNEL_AUTO || rank < best_rank) {
      best = row.id;
      best_rank = rank;
    }
  }
  return best;
}

} // namespace

int select_kernel(const mystuff_t *mystuff) {
  const int bit_min = mystuff->bit_min, stage_bit_max = mystuff->stage_bit_max;
  const bool gpu_sieve =
      mystuff->sieve_on_gpu != 0 && mystuff->exponent >= mystuff->gpu_sieve_min_exponent;
  const bool cc1 = mystuff->cc_major == 1;
  if (gpu_sieve) {
    const int kernel = best_fitting(kernel_sieve::GPU, cc1, bit_min, stage_bit_max);
    if (kernel != KERNEL_AUTO) return kernel;
  }
  return best_fitting(kernel_sieve::CPU, cc1, bit_min, stage_bit_max);
}
