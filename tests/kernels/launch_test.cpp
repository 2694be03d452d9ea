// The kernels launched through the real launch path on the host backend: the result-buffer
// protocol (untouched without factors, every factor back, count past ten with only ten
// stored and nothing past word 30), the 24-bit kernel's limb layout for a factor just
// below 2^71, and the known factors of the short self-test list found by every kernel that
// may run them, from a ktab or from a sieve bit array built here.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/gmp_wide.h"
#include "gpu/launch.h"
#include "kernel_args/host_args.h"
#include "kernels/kernel_ids.h"
#include "kernels/kernel_launch.h"
#include "kernels/kernels.h"
#include "kernels/result_buffer.h"
#include "kernels/sieve_bits.h"
#include "params.h"

namespace {

constexpr unsigned int kSentinel = 0xdeadbeefu;

struct known_factor {
  unsigned int p;
  int bit_level;
  unsigned long long k;
};

// The short self-test list.
const known_factor kShortList[] = {
    {49635893u, 67, 2822192209735ull},         {51375383u, 69, 6940180143997ull},
    {47644171u, 70, 24735972078953ull},        {51038681u, 71, 40470748619263ull},
    {53076719u, 73, 120985819416700ull},       {53123843u, 74, 341136139967028ull},
    {3321928703u, 90, 216815004777177520ull},  {3321931973u, 92, 1239904465059470560ull},
    {3321928619u, 94, 5842180456452690237ull},
};

// Whether a kernel may run the one-bit range bit_min .. bit_min + 1 (the selection and
// self-test rules; the GPU-sieve minimum exponent does not matter to the kernel itself).
bool usable(int id, int bit_min) {
  return kernel_fits_range(id, bit_min, bit_min + 1);
}

// Device result buffer: word 0 cleared, the others set to a sentinel.
struct device_results {
  unsigned int *d = nullptr;
  device_results() {
    cudaMalloc(&d, RESULT_BYTES);
    std::vector<unsigned int> init(RESULT_WORDS, kSentinel);
    init[0] = 0;
    cudaMemcpy(d, init.data(), RESULT_BYTES, cudaMemcpyHostToDevice);
  }
  ~device_results() { cudaFree(d); }
  std::vector<unsigned int> read() const {
    std::vector<unsigned int> h(RESULT_WORDS);
    cudaMemcpy(h.data(), d, RESULT_BYTES, cudaMemcpyDeviceToHost);
    return h;
  }
};

template <class T> struct device_array {
  T *d = nullptr;
  explicit device_array(const std::vector<T> &h) {
    cudaMalloc(&d, h.size() * sizeof(T));
    cudaMemcpy(d, h.data(), h.size() * sizeof(T), cudaMemcpyHostToDevice);
  }
  ~device_array() { cudaFree(d); }
};

// One CPU-sieve launch of kernel id over the offsets (a multiple of 256 of them).
void launch_cpu(int id, unsigned int p, unsigned long long k_start, int bit_min,
                const std::vector<unsigned int> &offsets, unsigned int *res) {
  device_array<unsigned int> ktab(offsets);
  const start_power_t sp = make_start_power(p, bit_min);
  const unsigned int grid = static_cast<unsigned int>(offsets.size() / THREADS_PER_BLOCK);
  ASSERT_TRUE(kernel_find(id) != nullptr && !kernel_is_gpu_sieve(id))
      << "not a CPU-sieve kernel: " << id;
  launch_cpu_sieve_kernel(id, grid, nullptr, p, k_start, ktab.d, sp, res, bit_min);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
}

// One GPU-sieve launch over a bit array of grid * block_bits bits, by default with the
// smallest dynamic shared area a class run allots (22 % survivors).
void launch_gs(int id, unsigned int p, unsigned long long k_start, int bit_min,
               const std::vector<unsigned int> &bits, unsigned int block_bits, unsigned int *res,
               size_t shared = 0) {
  device_array<unsigned int> sieve(bits);
  const start_power_t sp = make_start_power(p, bit_min);
  const unsigned int grid = static_cast<unsigned int>(bits.size() * 32 / block_bits);
  if (shared == 0) shared = static_cast<size_t>(block_bits) * 22 * 4 / 100;
  ASSERT_TRUE(kernel_is_gpu_sieve(id)) << "not a GPU-sieve kernel: " << id;
  launch_gpu_sieve_kernel(id, grid, shared, p, k_start, sieve.d, block_bits, sp, res, bit_min);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
}

mpz_class factor_of(const known_factor &kf) {
  return mpz_class(2) * kt::from_u64(kf.k) * kf.p + 1;
}

// The factor in slot n as the kernel stored it, read as the class runs read it.
mpz_class stored(const std::vector<unsigned int> &res, int n, int id) {
  const result_buffer buffer(res.data(), kernel_result_limb_bits(id));
  return kt::to_mpz(buffer.factor(static_cast<unsigned int>(n)));
}

// Offsets 0..255 of a block whose k_start puts the known factor at offset `at`.
std::vector<unsigned int> block_offsets() {
  std::vector<unsigned int> v(THREADS_PER_BLOCK);
  for (unsigned int i = 0; i < v.size(); ++i)
    v[i] = i;
  return v;
}

TEST(KernelLaunch, ShortListFactorsFoundByEveryUsableKernel) {
  for (const known_factor &kf : kShortList) {
    const mpz_class f = factor_of(kf);
    ASSERT_EQ(mpz_sizeinbase(f.get_mpz_t(), 2), static_cast<size_t>(kf.bit_level + 1));
    for (int id = 1; id <= KERNEL_ID_MAX; ++id) {
      if (!usable(id, kf.bit_level)) continue;
      SCOPED_TRACE(std::string(kernel_display_name(id)) + " M" + std::to_string(kf.p));
      device_results res;
      const unsigned long long at = 77; // the factor's position in the launch
      const unsigned long long k_start = kf.k - at * CLASS_MODULUS;
      if (kernel_is_gpu_sieve(id)) {
        // Two slices of 1024 bits; every third bit and the factor's bit survive.
        std::vector<unsigned int> bits(2 * 1024 / 32, 0x49249249u);
        bits[sieve_bit_word(at)] |= sieve_bit_mask(at);
        launch_gs(id, kf.p, k_start, kf.bit_level, bits, 1024, res.d);
      } else {
        launch_cpu(id, kf.p, k_start, kf.bit_level, block_offsets(), res.d);
      }
      const std::vector<unsigned int> r = res.read();
      ASSERT_EQ(r[0], 1u);
      EXPECT_EQ(stored(r, 0, id), f);
      for (int w = 4; w < RESULT_WORDS; ++w)
        EXPECT_EQ(r[w], kSentinel) << "word " << w;
    }
  }
}

// Every bit of two slices survives, but the launch allots room for only 16 list entries:
// each GPU-sieve kernel still tests every candidate once, so the factor is reported once.
TEST(KernelLaunch, GpuSieveKernelsWithATinyAreaReportTheFactorOnce) {
  const known_factor &kf = kShortList[4]; // M53076719, 2^73
  const mpz_class f = factor_of(kf);
  const unsigned long long at = 1500; // in the second slice
  const unsigned long long k_start = kf.k - at * CLASS_MODULUS;
  for (const kernel_row &row : kernel_rows) {
    if (row.sieve != kernel_sieve::GPU) continue;
    const int id = row.id;
    ASSERT_TRUE(usable(id, kf.bit_level));
    SCOPED_TRACE(kernel_display_name(id));
    device_results res;
    launch_gs(id, kf.p, k_start, kf.bit_level, std::vector<unsigned int>(2 * 1024 / 32, ~0u), 1024,
              res.d, 64);
    const std::vector<unsigned int> r = res.read();
    ASSERT_EQ(r[0], 1u);
    EXPECT_EQ(stored(r, 0, id), f);
  }
}

TEST(KernelLaunch, NoFactorLeavesTheBufferUntouched) {
  const known_factor &kf = kShortList[5];
  // The block right after the factor: GMP confirms none of its candidates divides M(p).
  const unsigned long long k_start = kf.k + CLASS_MODULUS;
  for (unsigned int j = 0; j < 512; ++j) {
    const mpz_class f = mpz_class(2) * (kt::from_u64(k_start) + j * CLASS_MODULUS) * kf.p + 1;
    mpz_class r;
    mpz_powm_ui(r.get_mpz_t(), mpz_class(2).get_mpz_t(), kf.p, f.get_mpz_t());
    ASSERT_NE(r, 1) << j;
  }
  for (int id : {KERNEL_75BIT_MUL32, KERNEL_BARRETT76_MUL32, KERNEL_BARRETT92_MUL32,
                 KERNEL_BARRETT76_MUL32_GS}) {
    device_results res;
    if (kernel_is_gpu_sieve(id)) {
      launch_gs(id, kf.p, k_start, kf.bit_level, std::vector<unsigned int>(16, ~0u), 512, res.d);
    } else {
      std::vector<unsigned int> offs(512);
      for (unsigned int i = 0; i < offs.size(); ++i)
        offs[i] = i;
      launch_cpu(id, kf.p, k_start, kf.bit_level, offs, res.d);
    }
    std::vector<unsigned int> want(RESULT_WORDS, kSentinel);
    want[0] = 0;
    EXPECT_EQ(res.read(), want) << kernel_display_name(id);
  }
}

// The same factor reported by several threads: each report takes its own slot, the count
// goes on past ten, and only ten are stored (word 31 is never written).
TEST(KernelLaunch, CountsEveryFactorStoresAtMostTen) {
  const known_factor &kf = kShortList[1];
  const mpz_class f = factor_of(kf);
  const unsigned long long at = 5;
  const unsigned long long k_start = kf.k - at * CLASS_MODULUS;
  for (const kernel_row &row : kernel_rows) {
    if (row.sieve != kernel_sieve::CPU) continue;
    const int id = row.id;
    for (unsigned int copies : {2u, 11u, 300u}) {
      std::vector<unsigned int> offs = block_offsets();
      offs.resize(2 * THREADS_PER_BLOCK);
      for (unsigned int i = THREADS_PER_BLOCK; i < offs.size(); ++i)
        offs[i] = i;
      // `copies` threads, spread over both blocks, test the factor's offset.
      offs[at] = static_cast<unsigned int>(at);
      for (unsigned int c = 1; c < copies; ++c)
        offs[(c * 37 + 200) % offs.size()] = static_cast<unsigned int>(at);
      unsigned int expect = 0;
      for (unsigned int o : offs)
        expect += o == at;
      device_results res;
      launch_cpu(id, kf.p, k_start, kf.bit_level, offs, res.d);
      const std::vector<unsigned int> r = res.read();
      SCOPED_TRACE(std::string(kernel_display_name(id)) + " copies " + std::to_string(expect));
      ASSERT_EQ(r[0], expect);
      const unsigned int kept = expect < RESULT_MAX_FACTORS ? expect : RESULT_MAX_FACTORS;
      for (unsigned int n = 0; n < kept; ++n)
        EXPECT_EQ(stored(r, static_cast<int>(n), id), f) << n;
      for (int w = 1 + 3 * static_cast<int>(kept); w < RESULT_WORDS; ++w)
        EXPECT_EQ(r[w], kSentinel) << w;
    }
  }
}

// A factor just below 2^71 through the 24-bit kernel: three 24-bit limbs, the top one
// below 2^23, whose value is the factor.
TEST(KernelLaunch, Mul24FactorBelow2To71ComesBackInLimbs) {
  const known_factor &kf = kShortList[2]; // M47644171, f = 2^70.997...
  const mpz_class f = factor_of(kf);
  ASSERT_LT(f, kt::pow2(71));
  ASSERT_GT(f, kt::pow2(71) - kt::pow2(64));
  device_results res;
  launch_cpu(KERNEL_71BIT_MUL24, kf.p, kf.k - 3 * CLASS_MODULUS, kf.bit_level, block_offsets(),
             res.d);
  const std::vector<unsigned int> r = res.read();
  ASSERT_EQ(r[0], 1u);
  EXPECT_LT(r[1], 1u << 23);
  EXPECT_LT(r[2], 1u << 24);
  EXPECT_LT(r[3], 1u << 24);
  EXPECT_EQ(stored(r, 0, KERNEL_71BIT_MUL24).get_str(), f.get_str());
}

} // namespace
