// Kernel launches by id, through the launch helper (cudaLaunchKernel in the cuda build): one
// launcher per row of the kernel table, which packs the arguments of the row's kind.
#include "kernels/kernel_launch.h"

#include "arith/seam.h"
#include "gpu/launch.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernels.h"
#include "params.h"

namespace {

// Everything a launcher may need; each kind of kernel takes its part.
struct launch_request {
  unsigned int blocks;
  size_t dynamic_shared_bytes;
  cudaStream_t stream;
  unsigned int exponent;
  uint64_t k;
  const unsigned int *input; // ktab or the sieve bit array
  unsigned int block_bits;
  start_power_t power;
  unsigned int *res;
  int bit_min;
};
using launcher = cudaError_t (*)(const launch_request &);

// The arguments after the exponent, per pairing of sieve and argument kind.
#define KAVRIN_LAUNCH_ARGS_CPU_K72(r)                                                              \
  pack_k_start_72(r.k), r.input, r.power.exp_bits_left, pack_start_power_144(r.power.e0), r.res
#define KAVRIN_LAUNCH_ARGS_CPU_K96(r)                                                              \
  pack_k_start_96(r.k), r.input, r.power.exp_bits_left, pack_start_power_192(r.power.e0), r.res
#define KAVRIN_LAUNCH_ARGS_CPU_K96_BITMIN(r) KAVRIN_LAUNCH_ARGS_CPU_K96(r), r.bit_min - 63
#define KAVRIN_LAUNCH_ARGS_GPU_K96(r)                                                              \
  pack_k_start_96(r.k), r.input, r.block_bits, r.power.exp_bits_left,                              \
      pack_start_power_192(r.power.e0), r.res
#define KAVRIN_LAUNCH_ARGS_GPU_K96_BITMIN(r) KAVRIN_LAUNCH_ARGS_GPU_K96(r), r.bit_min - 63

// The threads of a block, per sieve, as the seam maps the block's work to them: a CPU-sieve
// block of THREADS_PER_BLOCK ktab entries has one per entry with the GPU's arithmetic, a
// single one with the host's batch form; a GPU-sieve block shares its slice among the
// table's threads with the GPU's arithmetic and has a single thread with the batch form.
#define KAVRIN_LAUNCH_THREADS_CPU(form, threads_per_block)                                         \
  arith::ktab_block_threads<arith::forms::form>
#define KAVRIN_LAUNCH_THREADS_GPU(form, threads_per_block)                                         \
  arith::gs_block_threads<arith::forms::form>

#define KAVRIN_LAUNCHER(id, enumerator, name, entry, sieve, args, form, limit, low, one, cc1,      \
                        other, st, threads_per_block, min_blocks)                                  \
  static_assert(threads_per_block == THREADS_PER_BLOCK,                                            \
                "CPU-sieve grids hold THREADS_PER_BLOCK entries a block, the shared survivor "     \
                "collection has THREADS_PER_BLOCK threads");                                       \
  static_assert(KAVRIN_LAUNCH_THREADS_##sieve(form, threads_per_block) <= threads_per_block,       \
                "a launch stays within the kernel's launch bounds");                               \
  cudaError_t launch_##entry(const launch_request &r) {                                            \
    return launch(entry, r.blocks, KAVRIN_LAUNCH_THREADS_##sieve(form, threads_per_block),         \
                  r.dynamic_shared_bytes, r.stream, r.exponent,                                    \
                  KAVRIN_LAUNCH_ARGS_##sieve##_##args(r));                                         \
  }
KAVRIN_KERNEL_TABLE(KAVRIN_LAUNCHER)
#undef KAVRIN_LAUNCHER

// Indexed by id - 1.
#define KAVRIN_LAUNCHER_ENTRY(id, enumerator, name, entry, ...) launch_##entry,
const launcher launchers[] = {KAVRIN_KERNEL_TABLE(KAVRIN_LAUNCHER_ENTRY)};
#undef KAVRIN_LAUNCHER_ENTRY
static_assert(sizeof launchers / sizeof launchers[0] == KERNEL_ID_MAX, "one launcher per row");

// The kernels as the runtime's function handles, indexed by id - 1.
#define KAVRIN_FUNCTION_ENTRY(id, enumerator, name, entry, ...)                                    \
  reinterpret_cast<const void *>(entry),
const void *const functions[] = {KAVRIN_KERNEL_TABLE(KAVRIN_FUNCTION_ENTRY)};
#undef KAVRIN_FUNCTION_ENTRY

cudaError_t launch_if(int kernel, kernel_sieve sieve, const launch_request &r) {
  const kernel_row *row = kernel_find(kernel);
  if (row == nullptr || row->sieve != sieve) return cudaErrorInvalidDeviceFunction;
  return launchers[kernel - 1](r);
}

const void *gpu_sieve_function(int kernel) {
  const kernel_row *row = kernel_find(kernel);
  return row != nullptr && row->sieve == kernel_sieve::GPU ? functions[kernel - 1] : nullptr;
}

} // namespace

cudaError_t launch_cpu_sieve_kernel(int kernel, unsigned int blocks, cudaStream_t stream,
                                    unsigned int exponent, uint64_t k, const unsigned int *ktab,
                                    const start_power_t &power, unsigned int *res, int bit_min) {
  return launch_if(kernel, kernel_sieve::CPU,
                   launch_request{blocks, 0, stream, exponent, k, ktab, 0, power, res, bit_min});
}

cudaError_t launch_gpu_sieve_kernel(int kernel, unsigned int blocks, size_t dynamic_shared_bytes,
                                    unsigned int exponent, uint64_t k,
                                    const unsigned int *sieve_bits, unsigned int block_bits,
                                    const start_power_t &power, unsigned int *res, int bit_min) {
  return launch_if(kernel, kernel_sieve::GPU,
                   launch_request{blocks, dynamic_shared_bytes, nullptr, exponent, k, sieve_bits,
                                  block_bits, power, res, bit_min});
}

cudaError_t gpu_sieve_kernel_attributes(int kernel, cudaFuncAttributes *attributes) {
  const void *f = gpu_sieve_function(kernel);
  if (f == nullptr) return cudaErrorInvalidDeviceFunction;
  return cudaFuncGetAttributes(attributes, f);
}

cudaError_t allow_gpu_sieve_dynamic_shared(int kernel, size_t bytes) {
  cudaFuncAttributes attributes;
  const cudaError_t e = gpu_sieve_kernel_attributes(kernel, &attributes);
  if (e != cudaSuccess) return e;
  if (bytes <= static_cast<size_t>(attributes.maxDynamicSharedSizeBytes)) return cudaSuccess;
  return cudaFuncSetAttribute(gpu_sieve_function(kernel),
                              cudaFuncAttributeMaxDynamicSharedMemorySize, static_cast<int>(bytes));
}
