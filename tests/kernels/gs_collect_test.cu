// Candidate collection of the GPU-sieve kernels on bit arrays built here, by a whole block
// (run_block) and by a block of one thread (run_serial): every surviving bit of every slice
// is tested exactly once and no cleared bit is, at slice borders, with full and empty words,
// and with more survivors than the dynamic area holds (the block then tests in several
// rounds) down to a one-entry area and none at all; nothing past the launch's allotment of
// the dynamic area is written, and no list handed to the tester is longer than the area.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gpu/launch.h"
#include "kernels/gs_collect.h"
#include "kernels/sieve_bits.h"

namespace {

// A tester that counts the visits of every candidate bit, the list shared out one entry per
// thread, and counts the lists longer than the launch's dynamic area.
struct count_visits {
  unsigned int *visits;
  unsigned int *overruns;
  __device__ void one(unsigned int j) const { atomicAdd(&visits[j], 1u); }
  __device__ void list(const unsigned int *list, unsigned int count) const {
    if (threadIdx.x == 0u && count > kavrin_dynamic_shared_size() / 4u) atomicAdd(overruns, 1u);
    for (unsigned int i = threadIdx.x; i < count; i += blockDim.x)
      one(list[i]);
  }
};

constexpr unsigned int kCanary = 0x5eedf00du;

// The collection between two checks of the dynamic area past the launch's allotment: the
// host backend's area is physically larger (area_words), so a write beyond the allotment
// shows up as an overwritten canary instead of going unnoticed.
template <bool SERIAL>
__global__ void visit_survivors(const unsigned int *bits, unsigned int block_bits,
                                unsigned int *visits, unsigned int area_words,
                                unsigned int *overruns) {
  KAVRIN_DYNAMIC_SHARED(unsigned int, area);
  const unsigned int allotted = kavrin_dynamic_shared_size() / 4u;
  for (unsigned int i = allotted + threadIdx.x; i < area_words; i += blockDim.x)
    area[i] = kCanary;
  __syncthreads();
  if constexpr (SERIAL) {
    survivor_collection::run_serial(bits, block_bits, count_visits{visits, overruns});
  } else {
    survivor_collection::run_block(bits, block_bits, count_visits{visits, overruns});
  }
  __syncthreads();
  for (unsigned int i = allotted + threadIdx.x; i < area_words; i += blockDim.x)
    if (area[i] != kCanary) atomicAdd(overruns, 1u);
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
      // Areas far below what the survivors need: many rounds per slice.
      {"all survive, one-entry area", 1024, 2, 100, 4},
      {"all survive, 25 entries (fewer than threads)", 2048, 3, 100, 100},
      {"all survive, 255 entries and a ragged byte count", 8192, 2, 100, 1023},
      {"90 % survive, area for 5 %", 16384, 2, 90, 16384 * 5 * 4 / 100},
      {"all survive, no dynamic area", 2048, 2, 100, 0},
  };
  using kernel =
      void (*)(const unsigned int *, unsigned int, unsigned int *, unsigned int, unsigned int *);
  struct block_shape {
    const char *name;
    kernel collect;
    unsigned int threads;
  };
  const block_shape shapes[] = {{"256 threads", visit_survivors<false>, 256},
                                {"one thread", visit_survivors<true>, 1}};
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  const unsigned int area_words = static_cast<unsigned int>(prop.sharedMemPerBlock / 4);
  for (const block_shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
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
      unsigned int *d_bits, *d_visits, *d_overruns;
      cudaMalloc(&d_bits, bits.size() * 4);
      cudaMalloc(&d_visits, nbits * 4);
      cudaMalloc(&d_overruns, 4);
      cudaMemcpy(d_bits, bits.data(), bits.size() * 4, cudaMemcpyHostToDevice);
      cudaMemset(d_visits, 0, nbits * 4);
      cudaMemset(d_overruns, 0, 4);
      launch(shape.collect, c.blocks, shape.threads, c.shared_bytes, 0,
             static_cast<const unsigned int *>(d_bits), c.block_bits, d_visits, area_words,
             d_overruns);
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      std::vector<unsigned int> got(nbits);
      unsigned int overruns = 0;
      cudaMemcpy(got.data(), d_visits, nbits * 4, cudaMemcpyDeviceToHost);
      cudaMemcpy(&overruns, d_overruns, 4, cudaMemcpyDeviceToHost);
      cudaFree(d_bits);
      cudaFree(d_visits);
      cudaFree(d_overruns);
      EXPECT_EQ(overruns, 0u) << "words written or lists tested past the allotted "
                              << c.shared_bytes << " bytes";
      for (unsigned int j = 0; j < nbits; ++j)
        ASSERT_EQ(got[j], want[j]) << "bit " << j;
    }
  }
}

} // namespace
