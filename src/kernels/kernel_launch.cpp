// Kernel launches by id, through the launch helper (cudaLaunchKernel in the cuda build).
// The kernels of one family share a parameter list, so each family is a table indexed by id.
#include "kernels/kernel_launch.h"

#include "gpu/launch.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernels.h"
#include "params.h"

namespace {

using cpu_kernel = void (*)(unsigned int, int96, const unsigned int *, int, int192, unsigned int *);
using cpu_kernel_b63 = void (*)(unsigned int, int96, const unsigned int *, int, int192,
                                unsigned int *, int);
using gs_kernel = void (*)(unsigned int, int96, const unsigned int *, unsigned int, int, int192,
                           unsigned int *);
using gs_kernel_b63 = void (*)(unsigned int, int96, const unsigned int *, unsigned int, int, int192,
                               unsigned int *, int);

// Indexed by kernel id; null where the id belongs to another family.
const cpu_kernel cpu_kernels[KERNEL_ID_MAX + 1] = {
    nullptr, nullptr, kavrin_75, kavrin_95, kavrin_barrett76, kavrin_barrett77, kavrin_barrett79,
};
const cpu_kernel_b63 cpu_kernels_b63[KERNEL_ID_MAX + 1] = {
    nullptr, nullptr, nullptr,          nullptr,          nullptr,
    nullptr, nullptr, kavrin_barrett87, kavrin_barrett88, kavrin_barrett92,
};
const gs_kernel gs_kernels[KERNEL_ID_MAX + 1] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kavrin_75_gs,
    kavrin_95_gs,
    kavrin_barrett76_gs,
    kavrin_barrett77_gs,
    kavrin_barrett79_gs,
};
const gs_kernel_b63 gs_kernels_b63[KERNEL_ID_MAX + 1] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kavrin_barrett87_gs,
    kavrin_barrett88_gs,
    kavrin_barrett92_gs,
};

bool valid_id(int kernel) {
  return kernel >= 0 && kernel <= KERNEL_ID_MAX;
}

} // namespace

void launch_cpu_sieve_kernel(int kernel, unsigned int blocks, cudaStream_t stream,
                             unsigned int exponent, uint64_t k, const unsigned int *ktab,
                             const start_power_t &power, unsigned int *res, int bit_min) {
  const int bits_left = power.exp_bits_left;
  if (kernel == KERNEL_71BIT_MUL24) {
    launch(kavrin_71, blocks, THREADS_PER_BLOCK, 0, stream, exponent, pack_k_start_72(k), ktab,
           bits_left, pack_start_power_144(power.e0), res);
  } else if (valid_id(kernel) && cpu_kernels[kernel]) {
    launch(cpu_kernels[kernel], blocks, THREADS_PER_BLOCK, 0, stream, exponent, pack_k_start_96(k),
           ktab, bits_left, pack_start_power_192(power.e0), res);
  } else if (valid_id(kernel) && cpu_kernels_b63[kernel]) {
    launch(cpu_kernels_b63[kernel], blocks, THREADS_PER_BLOCK, 0, stream, exponent,
           pack_k_start_96(k), ktab, bits_left, pack_start_power_192(power.e0), res, bit_min - 63);
  }
}

void launch_gpu_sieve_kernel(int kernel, unsigned int blocks, size_t dynamic_shared_bytes,
                             unsigned int exponent, uint64_t k, const unsigned int *sieve_bits,
                             unsigned int block_bits, const start_power_t &power, unsigned int *res,
                             int bit_min) {
  const int bits_left = power.exp_bits_left;
  if (valid_id(kernel) && gs_kernels[kernel]) {
    launch(gs_kernels[kernel], blocks, THREADS_PER_BLOCK, dynamic_shared_bytes, nullptr, exponent,
           pack_k_start_96(k), sieve_bits, block_bits, bits_left, pack_start_power_192(power.e0),
           res);
  } else if (valid_id(kernel) && gs_kernels_b63[kernel]) {
    launch(gs_kernels_b63[kernel], blocks, THREADS_PER_BLOCK, dynamic_shared_bytes, nullptr,
           exponent, pack_k_start_96(k), sieve_bits, block_bits, bits_left,
           pack_start_power_192(power.e0), res, bit_min - 63);
  }
}
