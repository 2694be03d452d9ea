// Kernel launches by id. A .cu file: under nvcc the launches are plain <<<...>>> launches.
#include "engine/kernel_launch.h"

#include "gpu/launch.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernels.h"
#include "params.h"

void launch_cpu_sieve_kernel(int kernel, unsigned int blocks, cudaStream_t stream,
                             unsigned int exponent, uint64_t k, const unsigned int *ktab,
                             const start_power_t &power, unsigned int *res, int bit_min) {
  const int ebl = power.exp_bits_left;
  if (kernel == KERNEL_71BIT_MUL24) {
    launch(kavrin_71, blocks, THREADS_PER_BLOCK, 0, stream, exponent, pack_k_start_72(k), ktab,
           ebl, pack_start_power_144(power.e0), res);
    return;
  }
  const int96 k96 = pack_k_start_96(k);
  const int192 p192 = pack_start_power_192(power.e0);
  const int b63 = bit_min - 63;
  switch (kernel) {
  case KERNEL_75BIT_MUL32:
    launch(kavrin_75, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192, res);
    break;
  case KERNEL_95BIT_MUL32:
    launch(kavrin_95, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192, res);
    break;
  case KERNEL_BARRETT76_MUL32:
    launch(kavrin_barrett76, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192,
           res);
    break;
  case KERNEL_BARRETT77_MUL32:
    launch(kavrin_barrett77, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192,
           res);
    break;
  case KERNEL_BARRETT79_MUL32:
    launch(kavrin_barrett79, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192,
           res);
    break;
  case KERNEL_BARRETT87_MUL32:
    launch(kavrin_barrett87, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192,
           res, b63);
    break;
  case KERNEL_BARRETT88_MUL32:
    launch(kavrin_barrett88, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192,
           res, b63);
    break;
  case KERNEL_BARRETT92_MUL32:
    launch(kavrin_barrett92, blocks, THREADS_PER_BLOCK, 0, stream, exponent, k96, ktab, ebl, p192,
           res, b63);
    break;
  default:
    break; // not a CPU-sieve kernel: tf never calls this class run for it
  }
}

void launch_gpu_sieve_kernel(int kernel, unsigned int blocks, size_t dynamic_shared_bytes,
                             unsigned int exponent, uint64_t k, const unsigned int *sieve_bits,
                             unsigned int block_bits, const start_power_t &power,
                             unsigned int *res, int bit_min) {
  const int96 k96 = pack_k_start_96(k);
  const int192 p192 = pack_start_power_192(power.e0);
  const int ebl = power.exp_bits_left;
  const int b63 = bit_min - 63;
  const size_t sh = dynamic_shared_bytes;
  switch (kernel) {
  case KERNEL_75BIT_MUL32_GS:
    launch(kavrin_75_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res);
    break;
  case KERNEL_95BIT_MUL32_GS:
    launch(kavrin_95_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res);
    break;
  case KERNEL_BARRETT76_MUL32_GS:
    launch(kavrin_barrett76_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res);
    break;
  case KERNEL_BARRETT77_MUL32_GS:
    launch(kavrin_barrett77_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res);
    break;
  case KERNEL_BARRETT79_MUL32_GS:
    launch(kavrin_barrett79_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res);
    break;
  case KERNEL_BARRETT87_MUL32_GS:
    launch(kavrin_barrett87_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res, b63);
    break;
  case KERNEL_BARRETT88_MUL32_GS:
    launch(kavrin_barrett88_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res, b63);
    break;
  case KERNEL_BARRETT92_MUL32_GS:
    launch(kavrin_barrett92_gs, blocks, THREADS_PER_BLOCK, sh, nullptr, exponent, k96, sieve_bits,
           block_bits, ebl, p192, res, b63);
    break;
  default:
    break;
  }
}
