// The sieve on the device against a direct check: after gpu_sieve_start_exponent,
// gpu_sieve_start_class(k_min) and gpu_sieve_run(nbits), bit j of the array is set exactly when
// no sieving prime divides f = 2*(k_min + j*CLASS_MODULUS)*p + 1. Passes follow each other on
// one set of tables, as in a class run: at small k_min, above 2^32, near 2^63, and a short last
// pass that ends inside a segment; with no rows, one row, bands 1 to 3, the default and the
// largest setting.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gpusieve/gpusieve.h"
#include "gpusieve/seg_sieve_avx2.h"
#include "gpusieve/sieve_kernels.h"
#include "gs_device.h"
#include "gs_primes.h"
#include "params.h"
#include "support/oracle.h"

namespace {

struct pass {
  uint64_t k_min;
  uint64_t nbits;
};

void check_pass(gs_device &dev, const std::vector<unsigned int> &sieving, const pass &ps,
                int spot_checks) {
  SCOPED_TRACE("p " + std::to_string(dev.m.exponent) + " k_min " + std::to_string(ps.k_min) +
               " nbits " + std::to_string(ps.nbits));
  gpu_sieve_start_exponent(&dev.m);
  gpu_sieve_start_class(&dev.m, ps.k_min);
  ASSERT_EQ(gpu_sieve_run(&dev.m, ps.nbits), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<unsigned int> words = dev.bits();
  const std::vector<bool> alive =
      oracle::survivors(dev.m.exponent, ps.k_min, sieving, ps.nbits, CLASS_MODULUS);
  uint64_t wrong = 0, survivors = 0;
  for (uint64_t j = 0; j < ps.nbits; ++j) {
    const bool bit = (words[j / 32] >> (j % 32)) & 1u;
    survivors += bit;
    if (bit != alive[j] && ++wrong <= 5) {
      ADD_FAILURE() << "bit " << j << " is " << bit << ", expected " << alive[j];
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(survivors, 0u);
  // A few candidates by trial division of f itself.
  std::mt19937_64 rng(ps.k_min ^ ps.nbits);
  for (int i = 0; i < spot_checks; ++i) {
    const uint64_t j = rng() % ps.nbits;
    const bool bit = (words[j / 32] >> (j % 32)) & 1u;
    EXPECT_EQ(
        bit, oracle::survives_trial_division(dev.m.exponent, ps.k_min + j * CLASS_MODULUS, sieving))
        << "bit " << j;
  }
}

struct setting {
  int primes;
  unsigned int exponent; // a prime at or above the setting's minimum exponent
  int spot_checks;
};

// The host runs SegSieve's large primes eight at a time with AVX2 where the processor has it:
// both forms, the scalar one always.
std::vector<bool> seg_sieve_forms() {
#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return {false, true};
#endif
  return {false};
}

void use_seg_sieve_form(bool avx2) {
#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
  seg_sieve_use_avx2 = avx2;
#else
  (void)avx2;
#endif
}

// Restores the form the process started with.
struct seg_sieve_form_scope {
#if defined(KAVRIN_BACKEND_HOST) && defined(__x86_64__)
  bool saved = seg_sieve_use_avx2;
  ~seg_sieve_form_scope() {
    seg_sieve_use_avx2 = saved;
  }
#endif
};

TEST(GpuSieve, BitSurvivesExactlyWhenNoSievingPrimeDividesTheCandidate) {
  seg_sieve_form_scope scope;
  const setting settings[] = {
      {54, 100043, 256},        // no rows: only the primes below 256
      {310, 2063, 256},         // one row; the exponent just above the minimum 2054
      {6966, 3321928703u, 256}, // bands 1 to 3
      {82486, 66362159, 64},    // the default: bands 1 to 5
      {1075766, 16742273, 16},  // the largest setting, exponent just above its minimum
  };
  const uint64_t size = 1 << 20;
  for (const bool avx2 : seg_sieve_forms()) {
    use_seg_sieve_form(avx2);
    for (const auto &s : settings) {
      SCOPED_TRACE(std::string(avx2 ? "AVX2" : "scalar") + " form, GPUSievePrimes " +
                   std::to_string(s.primes));
      gs_device dev(s.primes, static_cast<int>(size));
      ASSERT_GE(s.exponent, dev.m.gpu_sieve_min_exponent);
      dev.m.exponent = s.exponent;
      const std::vector<unsigned int> sieving = gs_primes::sieving(dev.m.gpu_sieve_primes);
      const uint64_t c = 3 * CLASS_MODULUS / 4 + 1; // any class: the sieve itself does not care
      const pass passes[] = {
          {c, size},
          {(5ull << 32) * CLASS_MODULUS + c, size},
          {(1ull << 63) + 12345 * CLASS_MODULUS + c, size},
          {(5ull << 32) * CLASS_MODULUS + c + size * CLASS_MODULUS, size - 3 * 65536 - 1234},
      };
      for (const pass &ps : passes)
        check_pass(dev, sieving, ps, s.spot_checks);
    }
  }
}

TEST(GpuSieve, NewExponentOnTheSameTables) {
  gs_device dev(82486, 1 << 20);
  const std::vector<unsigned int> sieving = gs_primes::sieving(dev.m.gpu_sieve_primes);
  for (unsigned int p : {51413951u, 1055167u, 4294967291u}) {
    dev.m.exponent = p;
    check_pass(dev, sieving, {7 * CLASS_MODULUS + 1, 300000}, 0);
  }
}

} // namespace
