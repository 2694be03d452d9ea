// A run-state record with the GPU sieve set up on the host backend's device, as start-up
// leaves it: gpu_sieve_setup for the given settings, result buffers, the device's shared
// memory per block. Releases the device buffers at the end.
#pragma once

#include <vector>

#include "state/mystuff.h"
#include "gpu/runtime.h"
#include "gpusieve/gpusieve.h"

struct gs_device {
  mystuff_t m;

  gs_device(int primes, int size_bits, int process_bits = 16384, int verbosity = 0) {
    mystuff_init(&m);
    m.sieve_on_gpu = 1;
    m.gpu_sieve_primes = primes;
    m.gpu_sieve_size = size_bits;
    m.gpu_sieve_process_size = process_bits;
    m.verbosity = verbosity;
    cudaDeviceProp prop{};
    cudaGetDeviceProperties(&prop, 0);
    m.cc_major = prop.major;
    m.shared_mem_per_mp = static_cast<unsigned int>(prop.sharedMemPerMultiprocessor);
    m.shared_mem_per_block = static_cast<unsigned int>(prop.sharedMemPerBlockOptin);
    cudaHostAlloc(&m.h_RES, RESULT_BYTES, 0);
    cudaMalloc(&m.d_RES, RESULT_BYTES);
    gpu_sieve_setup(&m);
  }
  ~gs_device() {
    cudaFree(m.d_sieve_bits);
    cudaFree(m.d_pinfo);
    cudaFree(m.d_rowinfo);
    cudaFree(m.d_RES);
    cudaFreeHost(m.h_RES);
  }
  gs_device(const gs_device &) = delete;
  gs_device &operator=(const gs_device &) = delete;

  // The bit array as 32-bit words.
  std::vector<unsigned int> bits() const {
    std::vector<unsigned int> w(static_cast<size_t>(m.gpu_sieve_size) / 32);
    cudaMemcpy(w.data(), m.d_sieve_bits, w.size() * 4, cudaMemcpyDeviceToHost);
    return w;
  }
};
