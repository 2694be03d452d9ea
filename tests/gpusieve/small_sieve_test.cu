// SegSieve's step for the primes below 256 in both of its forms (small_sieve.h), the GPU's
// shares of 256 threads and the whole segment in one thread, against a direct check: bit x of
// the segment survives exactly when no sieving prime q below 256 has (seg_start + x) mod q
// equal to the prime's bit to clear, for segment starts from 0 up to the last segment below
// 2^32, with bits to clear at 0, at q - 1 and in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gpu/launch.h"
#include "gpusieve/small_sieve.h"
#include "gs_primes.h"
#include "support/oracle.h"

namespace {

template <bool WHOLE>
__global__ void small_primes_segment(const unsigned int *pinfo, unsigned int seg_start,
                                     unsigned int *out) {
  __shared__ unsigned int seg[gpusieve::SEGMENT_WORDS];
  if constexpr (WHOLE) {
    gpusieve::sieve_small_primes_whole(seg, pinfo, seg_start);
  } else {
    gpusieve::sieve_small_primes_share(seg, pinfo, seg_start, threadIdx.x);
  }
  __syncthreads();
  for (unsigned int j = threadIdx.x; j < gpusieve::SEGMENT_WORDS; j += blockDim.x)
    out[j] = seg[j];
}

struct form {
  const char *name;
  void (*kernel)(const unsigned int *, unsigned int, unsigned int *);
  unsigned int threads;
};

TEST(GpuSieveSmallPrimes, BothFormsClearExactlyTheBitsOfEachPrime) {
  // The sieving primes below 256 and their pinfo words: prime index 4 + i has word i.
  const std::vector<std::uint32_t> first = oracle::first_primes(GPU_SIEVE_SMALL_PRIMES);
  const std::vector<std::uint32_t> sieving = gs_primes::sieving(GPU_SIEVE_SMALL_PRIMES);
  const form forms[] = {{"shares of 256 threads", small_primes_segment<false>, 256},
                        {"whole in one thread", small_primes_segment<true>, 1}};
  const unsigned int starts[] = {0u, 5u * gpusieve::SEGMENT_BITS,
                                 0xffffffffu - gpusieve::SEGMENT_BITS + 1u};
  std::mt19937 rng(11);
  unsigned int *d_pinfo, *d_out;
  cudaMalloc(&d_pinfo, gpusieve::RESERVED_WORDS * 4);
  cudaMalloc(&d_out, gpusieve::SEGMENT_WORDS * 4);
  for (int pick = 0; pick < 3; ++pick) {
    // Bits to clear: 0, q - 1, or at random.
    std::vector<unsigned int> pinfo(gpusieve::RESERVED_WORDS, 0);
    for (std::size_t n = 4; n < first.size(); ++n) {
      const unsigned int q = first[n];
      pinfo[n - 4] = pick == 0 ? 0u : pick == 1 ? q - 1u : static_cast<unsigned int>(rng() % q);
    }
    cudaMemcpy(d_pinfo, pinfo.data(), pinfo.size() * 4, cudaMemcpyHostToDevice);
    for (const unsigned int seg_start : starts) {
      std::vector<bool> alive(gpusieve::SEGMENT_BITS, true);
      for (std::size_t n = 4; n < first.size(); ++n) {
        const unsigned int q = first[n];
        if (std::find(sieving.begin(), sieving.end(), q) == sieving.end()) continue;
        for (unsigned int x = 0; x < gpusieve::SEGMENT_BITS; ++x)
          if ((static_cast<std::uint64_t>(seg_start) + x) % q == pinfo[n - 4]) alive[x] = false;
      }
      for (const form &f : forms) {
        SCOPED_TRACE(std::string(f.name) + ", pick " + std::to_string(pick) + ", seg_start " +
                     std::to_string(seg_start));
        cudaMemset(d_out, 0, gpusieve::SEGMENT_WORDS * 4);
        launch(f.kernel, 1, f.threads, 0, 0, static_cast<const unsigned int *>(d_pinfo), seg_start,
               d_out);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        std::vector<unsigned int> got(gpusieve::SEGMENT_WORDS);
        cudaMemcpy(got.data(), d_out, got.size() * 4, cudaMemcpyDeviceToHost);
        int wrong = 0;
        for (unsigned int x = 0; x < gpusieve::SEGMENT_BITS && wrong < 5; ++x) {
          const bool bit = (got[x / 32] >> (x % 32)) & 1u;
          if (bit != alive[x]) {
            ADD_FAILURE() << "bit " << x << " is " << bit << ", expected " << alive[x];
            ++wrong;
          }
        }
      }
    }
  }
  cudaFree(d_pinfo);
  cudaFree(d_out);
}

} // namespace
