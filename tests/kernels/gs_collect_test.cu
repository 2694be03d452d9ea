// Candidate collection of the GPU-sieve kernels on bit arrays built here: every surviving
// bit of every slice is tested exactly once and no cleared bit is, at slice borders, with
// full and empty words, and with more survivors than the dynamic area holds (the block
// then tests in several rounds).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gpu/launch.h"
#include "kernels/gs_collect.h"
#include "kernels/sieve_bits.h"

namespace {

struct count_visits {
  unsigned int *visits;
  __device__ void operator()(unsigned int j) const { atomicAdd(&visits[j], 1u); }
};

__global__ void visit_survivors(const unsigned int *bits, unsigned int block_bits,
                                unsigned int *visits) {
  kgs::run_block(bits, block_bits, count_visits{visits});
}

struct collect_case {
  const char *name;
  unsigned int block_bits;
  unsigned int blocks;
  int density; // percent of bits set; 100 = all, 0 = none, -1 = only slice borders
  size_t shared_bytes;
};

TEST(GsCollect, EverySurvivorOnceAndOnlySurvivors) {
  const collect_case cases[] = {
      {"typical 22 %", 16384, 3, 22, 16384 * 22 * 4 / 100},
      {"all bits survive", 1024, 2, 100, 1024 * 22 * 4 / 100},
      {"half survive, small area", 4096, 4, 50, 4096 * 22 * 4 / 100},
      {"no survivors", 2048, 2, 0, 2048 * 22 * 4 / 100},
      {"slice borders only", 1024, 4, -1, 1024 * 22 * 4 / 100},
      {"38 % in an area sized for 38 %", 16384, 2, 38, 16384 * 38 * 4 / 100},
  };
  std::mt19937 rng(7);
  for (const collect_case &c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned int nbits = c.block_bits * c.blocks;
    std::vector<unsigned int> bits(nbits / 32, 0);
    std::vector<unsigned int> want(nbits, 0);
    for (unsigned int j = 0; j < nbits; ++j) {
      bool set;
      if (c.density < 0)
        set = j % c.block_bits == 0 || j % c.block_bits == c.block_bits - 1;
      else
        set = static_cast<int>(rng() % 100) < c.density;
      if (set) {
        bits[sieve_bit_word(j)] |= sieve_bit_mask(j);
        want[j] = 1;
      }
    }
    unsigned int *d_bits, *d_visits;
    cudaMalloc(&d_bits, bits.size() * 4);
    cudaMalloc(&d_visits, nbits * 4);
    cudaMemcpy(d_bits, bits.data(), bits.size() * 4, cudaMemcpyHostToDevice);
    cudaMemset(d_visits, 0, nbits * 4);
    launch(visit_survivors, c.blocks, 256, c.shared_bytes, 0,
           static_cast<const unsigned int *>(d_bits), c.block_bits, d_visits);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<unsigned int> got(nbits);
    cudaMemcpy(got.data(), d_visits, nbits * 4, cudaMemcpyDeviceToHost);
    cudaFree(d_bits);
    cudaFree(d_visits);
    for (unsigned int j = 0; j < nbits; ++j)
      ASSERT_EQ(got[j], want[j]) << "bit " << j;
  }
}

} // namespace
