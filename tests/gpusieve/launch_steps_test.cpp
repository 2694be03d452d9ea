// The GPU sieve's launch steps: the per-exponent values are computed once per exponent and
// satisfy their defining congruence; a pass never sieves past the bit array; an empty pass
// launches nothing.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <vector>

#include "gpusieve/gpusieve.h"
#include "gs_device.h"
#include "params.h"

namespace {

std::vector<unsigned int> rowinfo_of(const gs_device &dev) {
  std::vector<unsigned int> w(16896 + 2 * static_cast<size_t>(dev.m.gpu_sieve_primes));
  cudaMemcpy(w.data(), dev.m.d_rowinfo, w.size() * 4, cudaMemcpyDeviceToHost);
  return w;
}

// Every per-exponent value w of prime q: 2*p*CLASS_MODULUS*w = -1 (mod q).
void expect_exponent_values(const gs_device &dev, unsigned int p) {
  const std::vector<unsigned int> ri = rowinfo_of(dev);
  const int first = CLASS_MODULUS % 11 == 0 ? 5 : 4;
  for (int i = first; i < dev.m.gpu_sieve_primes; ++i) {
    const unsigned int q = ri[16896 + 2 * i];
    const mpz_class v = mpz_class(2) * p * CLASS_MODULUS * ri[16897 + 2 * i] + 1;
    ASSERT_TRUE(mpz_divisible_ui_p(v.get_mpz_t(), q)) << "prime " << q << " p " << p;
  }
}

TEST(GpuSieveLaunch, ExponentValuesOncePerExponent) {
  gs_device dev(6966, 1 << 20);
  dev.m.exponent = 66362159;
  gpu_sieve_start_exponent(&dev.m);
  expect_exponent_values(dev, 66362159);

  // Overwrite one value: a second call for the same exponent must not launch again.
  const unsigned int marker = 0x12345678u;
  unsigned int *word = dev.m.d_rowinfo + 16897 + 2 * 1000;
  cudaMemcpy(word, &marker, 4, cudaMemcpyHostToDevice);
  gpu_sieve_start_exponent(&dev.m);
  unsigned int got = 0;
  cudaMemcpy(&got, word, 4, cudaMemcpyDeviceToHost);
  EXPECT_EQ(got, marker);

  dev.m.exponent = 100043;
  gpu_sieve_start_exponent(&dev.m);
  expect_exponent_values(dev, 100043);
}

TEST(GpuSieveLaunch, PassLongerThanTheArraySievesTheArrayOnly) {
  gs_device dev(310, 1 << 20);
  dev.m.exponent = 2063;
  const size_t words = (1 << 20) / 32;
  // The array inside a larger buffer whose tail must stay untouched.
  std::vector<unsigned int> reference;
  gpu_sieve_start_exponent(&dev.m);
  gpu_sieve_start_class(&dev.m, 13);
  ASSERT_EQ(gpu_sieve_run(&dev.m, 1 << 20), cudaSuccess);
  reference = dev.bits();

  unsigned int *own = nullptr;
  ASSERT_EQ(cudaMalloc(&own, (words + 4096) * 4), cudaSuccess);
  cudaMemset(own, 0xa5, (words + 4096) * 4);
  unsigned int *saved = dev.m.d_sieve_bits;
  dev.m.d_sieve_bits = own;
  EXPECT_EQ(gpu_sieve_run(&dev.m, 5ull << 20), cudaSuccess);
  std::vector<unsigned int> got(words + 4096);
  cudaMemcpy(got.data(), own, got.size() * 4, cudaMemcpyDeviceToHost);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), got.begin()));
  for (size_t w = words; w < got.size(); ++w)
    ASSERT_EQ(got[w], 0xa5a5a5a5u) << w;

  // Nothing to sieve: no launch, the array stays as it is.
  cudaMemset(own, 0xa5, (words + 4096) * 4);
  EXPECT_EQ(gpu_sieve_run(&dev.m, 0), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  cudaMemcpy(got.data(), own, got.size() * 4, cudaMemcpyDeviceToHost);
  for (size_t w = 0; w < got.size(); ++w)
    ASSERT_EQ(got[w], 0xa5a5a5a5u) << w;

  dev.m.d_sieve_bits = saved;
  cudaFree(own);
}

} // namespace
