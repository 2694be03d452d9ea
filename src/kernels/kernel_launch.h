// Launching a factoring kernel by id: the argument packing of each kind of the kernel table
// (24-bit limbs for K72, 32-bit words for K96, bit_min - 63 for K96_BITMIN) in one place, for
// both class runs. An id that is not a kernel of the sieve asked for launches nothing.
#pragma once

#include <cstdint>

#include "gpu/runtime.h"
#include "kernel_args/host_args.h"

// Both launches return the launch's status (cudaErrorInvalidDeviceFunction for an id that is
// not a kernel of that sieve).

// Enqueues CPU-sieve kernel `kernel` on `stream`: blocks of THREADS_PER_BLOCK candidate
// offsets of ktab, counted from k, each block with the threads the arithmetic seam maps them
// to (arith::ktab_block_threads: one per offset with the GPU's arithmetic).
cudaError_t launch_cpu_sieve_kernel(int kernel, unsigned int blocks, cudaStream_t stream,
                                    unsigned int exponent, uint64_t k, const unsigned int *ktab,
                                    const start_power_t &power, unsigned int *res, int bit_min);

// Enqueues GPU-sieve kernel `kernel` on the default stream: blocks of block_bits bits, each
// with the threads the arithmetic seam gives a slice (arith::gs_block_threads: 256 with the
// GPU's arithmetic) and dynamic_shared_bytes of dynamic shared memory, bit j of sieve_bits
// for k + j*CLASS_MODULUS.
cudaError_t launch_gpu_sieve_kernel(int kernel, unsigned int blocks, size_t dynamic_shared_bytes,
                                    unsigned int exponent, uint64_t k,
                                    const unsigned int *sieve_bits, unsigned int block_bits,
                                    const start_power_t &power, unsigned int *res, int bit_min);

// The runtime's attributes of GPU-sieve kernel `kernel`: its static shared memory
// (sharedSizeBytes) and the dynamic shared memory a launch may have
// (maxDynamicSharedSizeBytes).
cudaError_t gpu_sieve_kernel_attributes(int kernel, cudaFuncAttributes *attributes);

// Lets launches of GPU-sieve kernel `kernel` have `bytes` of dynamic shared memory. Up to
// 48 KiB less the kernel's static data needs nothing; beyond, up to the device's per-block
// opt-in maximum less the static data, the kernel has to opt in, which this does.
cudaError_t allow_gpu_sieve_dynamic_shared(int kernel, size_t bytes);
