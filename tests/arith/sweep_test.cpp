// Every kernel's per-candidate function against GMP's 2^p mod f on a million random
// candidates (KAVRIN_KERNEL_SWEEP=<count> for longer sweeps), spread over exponents from
// 100000 to 2^32 - 1 and over the bit levels the selection rules can give the kernel, with
// most candidates at the edges: just below the factor limit, past k_max of a class's last
// launch, just below 2^bit_min (k_min rounded down to a class start), just above 2^64, and
// bit_min at its lowest. The GPU-sieve kernels share these functions with their siblings.
// The GPU forms are swept kernel by kernel, as the kernel table lists them, over the portable
// twins of the primitives (the step-by-step schedule of the device's carry chains, dropped
// carries included); the host's CPU form, which every kernel runs on the ordinary host build,
// over the widest range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <type_traits>
#include <vector>

#include "gmp_wide.h"
#include "kernel_args/host_args.h"
#include "arith/seam.h"
#include "arith/cpu_form.h"
#include "kernels/kernel_ids.h"
#include "params.h"

namespace {

struct kernel_case {
  const char *name;
  int limit;      // factor limit in bits
  int bit_min_lo; // lowest bit_min the selection rules allow (0: any)
  bool one_bit;   // only ranges of one bit level
  // 2^p mod f as the kernel computes it.
  mpz_class (*run)(unsigned int p, const mpz_class &f, start_power_t sp, int bit_min);
};

// The GPU form F, called directly, with the start power packed as a launch packs it.
template <class F, class StartPower>
mpz_class run_gpu_form(unsigned int p, const mpz_class &f, start_power_t sp, int bit_min) {
  StartPower start;
  if constexpr (std::is_same_v<StartPower, int144>) {
    start = pack_start_power_144(sp.e0);
  } else {
    start = pack_start_power_192(sp.e0);
  }
  const arith::pow_args<StartPower> args{p, sp.exp_bits_left, start, bit_min - 63};
  return kt::to_mpz(arith::gpu_form<F>::residue(args, kt::to96(f)));
}

// The host's CPU form in one of its variants (scalar stays scalar; avx2 falls back to
// scalar on a processor without AVX2), one candidate per call, from the launch arguments.
template <cpu_form::variant V>
mpz_class run_cpu_form(unsigned int p, const mpz_class &f, start_power_t sp, int) {
  cpu_form::use_variant(V);
  const arith::pow_args<int192> args{p, sp.exp_bits_left, pack_start_power_192(sp.e0), 0};
  const arith::cpu_form::operand fv = arith::cpu_form::load(kt::to96(f));
  arith::cpu_form::operand r;
  arith::cpu_form::residues(args, &fv, &r, 1);
  return kt::to_mpz(arith::cpu_form::to_int96(r));
}

// One case per CPU-sieve row of the kernel table (each GPU-sieve kernel shares its form
// with its CPU-sieve twin), then the CPU form over the widest range of any kernel.
#define KAVRIN_START_POWER_K72 int144
#define KAVRIN_START_POWER_K96 int192
#define KAVRIN_START_POWER_K96_BITMIN int192
#define KAVRIN_SWEEP_CASE(id, enumerator, name, entry, sieve, args, form, limit, low, one, ...)    \
  {name, limit, low, one, &run_gpu_form<arith::forms::form, KAVRIN_START_POWER_##args>},
#define KAVRIN_SWEEP_CASE_CPU(...) KAVRIN_SWEEP_CASE(__VA_ARGS__)
#define KAVRIN_SWEEP_CASE_GPU(...)
#define KAVRIN_SWEEP_ROW(id, enumerator, name, entry, sieve, ...)                                  \
  KAVRIN_SWEEP_CASE_##sieve(id, enumerator, name, entry, sieve, __VA_ARGS__)

const kernel_case kCases[] = {
    KAVRIN_KERNEL_TABLE(KAVRIN_SWEEP_ROW){"cpu_form_scalar", 95, 0, false,
                                          &run_cpu_form<cpu_form::variant::scalar>},
    {"cpu_form_avx2", 95, 0, false, &run_cpu_form<cpu_form::variant::avx2>},
};

long sweep_count() {
  const char *env = std::getenv("KAVRIN_KERNEL_SWEEP");
  if (env != nullptr && *env != '\0') return std::strtol(env, nullptr, 10);
  return 1000000;
}

mpz_class random_below(std::mt19937_64 &rng, const mpz_class &n) {
  mpz_class r = 0;
  for (int i = 0; i < 2; ++i) {
    r <<= 64;
    r += kt::from_u64(rng());
  }
  return n > 0 ? mpz_class(r % n) : mpz_class(0);
}

struct candidate {
  unsigned int p;
  int bit_min, bit_max;
  mpz_class f;
  int where; // which edge the generator aimed at
};

// One candidate of a range the selection rules can give the kernel.
bool make_candidate(const kernel_case &kc, std::mt19937_64 &rng, candidate &c) {
  switch (rng() % 4) {
  case 0:
    c.p = 100000u + static_cast<unsigned int>(rng() % 2000);
    break;
  case 1:
    c.p = 0xffffffffu - static_cast<unsigned int>(rng() % 2000);
    break;
  default:
    c.p = 100000u + static_cast<unsigned int>(rng() % (0xffffffffull - 100000u));
    break;
  }
  const int lo = kc.bit_min_lo > 0 ? kc.bit_min_lo : 17;
  const bool lowest = rng() % 8 == 0;
  c.bit_min = lowest ? lo : lo + static_cast<int>(rng() % (kc.limit - lo));
  c.bit_max =
      kc.one_bit ? c.bit_min + 1 : c.bit_min + 1 + static_cast<int>(rng() % (kc.limit - c.bit_min));
  const mpz_class two_p_cm = mpz_class(2) * c.p * CLASS_MODULUS;
  mpz_class f;
  c.where = static_cast<int>(rng() % 6);
  switch (c.where) {
  case 0: // just below the top of the range (the factor limit when bit_max is the limit)
    c.bit_max = kc.one_bit ? c.bit_max : (rng() % 2 ? kc.limit : c.bit_max);
    {
      mpz_class below = two_p_cm << 20;
      if (below > kt::pow2(c.bit_max - 2)) below = kt::pow2(c.bit_max - 2);
      f = kt::pow2(c.bit_max) - 1 - random_below(rng, below);
      break;
    }
  case 1: { // past k_max: up to one grid of offsets beyond the top
    c.bit_max = kc.one_bit ? c.bit_max : (rng() % 2 ? kc.limit : c.bit_max);
    mpz_class over = two_p_cm << 22;
    if (over < kt::pow2(c.bit_max - 12)) over = kt::pow2(c.bit_max - 12);
    f = kt::pow2(c.bit_max) + random_below(rng, over);
    break;
  }
  case 2: // k_min rounded down to a class start: just below 2^bit_min
    f = kt::pow2(c.bit_min) - random_below(rng, two_p_cm);
    break;
  case 3: // just above 2^64, when the range contains it
    if (c.bit_min <= 64 && c.bit_max > 64) {
      f = kt::pow2(64) + random_below(rng, two_p_cm << 10);
      break;
    }
    [[fallthrough]];
  default:
    f = kt::pow2(c.bit_min) + random_below(rng, kt::pow2(c.bit_max) - kt::pow2(c.bit_min));
  }
  // Snap to a candidate 2kp + 1 with 1 <= k < 2^64 (k_start is a 64-bit value).
  mpz_class k = (f - 1) / (mpz_class(2) * c.p);
  if (k < 1) k = 1;
  if (k >= kt::pow2(64)) return false;
  c.f = mpz_class(2) * k * c.p + 1;
  return true;
}

class Sweep : public ::testing::TestWithParam<int> {};

TEST_P(Sweep, MatchesGmp) {
  const kernel_case &kc = kCases[GetParam()];
  const unsigned long long seed = 0x6b61767269 + static_cast<unsigned long long>(GetParam());
  const long count = sweep_count();
  std::printf("kernel %s: %ld candidates, seed %llu\n", kc.name, count, seed);
  std::mt19937_64 rng(seed);
  const mpz_class two = 2;
  long done = 0, failures = 0;
  while (done < count) {
    candidate c;
    if (!make_candidate(kc, rng, c)) continue;
    ++done;
    const start_power_t sp = make_start_power(c.p, c.bit_min);
    mpz_class want;
    mpz_powm_ui(want.get_mpz_t(), two.get_mpz_t(), c.p, c.f.get_mpz_t());
    const mpz_class got = kc.run(c.p, c.f, sp, c.bit_min);
    if (got != want) {
      ADD_FAILURE() << kc.name << " seed " << seed << " candidate " << done << ": p=" << c.p
                    << " edge " << c.where << " bits " << c.bit_min << ".." << c.bit_max
                    << " f=" << c.f.get_str() << " (" << kt::hex(c.f) << ") e0=" << sp.e0
                    << " exp_bits_left=" << sp.exp_bits_left << " got " << got.get_str() << " want "
                    << want.get_str();
      if (++failures >= 10) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Sweep, ::testing::Range(0, static_cast<int>(std::size(kCases))),
                         [](const ::testing::TestParamInfo<int> &info) {
                           std::string n = kCases[info.param].name;
                           return n;
                         });

} // namespace

namespace {

// The CPU form's contract as a launch uses it: a batch of any size up to its width, from the
// launch's exponent alone, gives each candidate's
// 2^exponent mod f, for unrelated odd candidates from 3 to 2^96, in each variant. Oracle: GMP.
TEST(CpuForm, EveryBatchSizeMatchesGmp) {
  const unsigned int counts[] = {
      1, 2, 7, 12, 13, 64, arith::cpu_form::WIDTH - 1, arith::cpu_form::WIDTH};
  std::mt19937_64 rng(0x63707566);
  for (cpu_form::variant v : {cpu_form::variant::scalar, cpu_form::variant::avx2}) {
    if (!cpu_form::use_variant(v)) continue;
    SCOPED_TRACE(cpu_form::variant_name(v));
    for (int g = 0; g < 40; ++g) {
      const unsigned int p = 3u + static_cast<unsigned int>(rng() % (0xffffffffull - 3u));
      const start_power_t sp = make_start_power(p, static_cast<int>(rng() % 96));
      const arith::pow_args<int192> args{p, sp.exp_bits_left, pack_start_power_192(sp.e0), 0};
      const unsigned int count = counts[g % std::size(counts)];
      std::vector<arith::cpu_form::operand> f(count), got(count);
      std::vector<mpz_class> F(count);
      for (unsigned int j = 0; j < count; ++j) {
        // Mostly one size class per batch (the form picks its limbs by the largest), some mixed.
        const int bits = g % 3 == 0 ? 2 + static_cast<int>(rng() % 95) : 20 + (g * 7) % 77;
        F[j] = random_below(rng, kt::pow2(bits)) | 1;
        if (F[j] < 3) F[j] = 3;
        f[j] = arith::cpu_form::load(kt::to96(F[j]));
      }
      arith::cpu_form::residues(args, f.data(), got.data(), count);
      for (unsigned int j = 0; j < count; ++j) {
        mpz_class want;
        mpz_powm_ui(want.get_mpz_t(), mpz_class(2).get_mpz_t(), p, F[j].get_mpz_t());
        ASSERT_EQ(kt::to_mpz(arith::cpu_form::to_int96(got[j])), want)
            << "batch " << g << " of " << count << " lane " << j << " p=" << p
            << " f=" << F[j].get_str();
      }
    }
  }
  cpu_form::use_variant(cpu_form::best_variant());
}

} // namespace

namespace {

// In a Debug build the forms check their stated ranges: a candidate below the Barrett
// kernels' 2^63, or a start the launch cannot make, stops the program with the failed check.
TEST(FormChecksDeathTest, OutOfRangeArgumentsStopADebugBuild) {
#if !defined(KAVRIN_ASSERTS)
  GTEST_SKIP() << "range checks are compiled in Debug builds only";
#else
  const start_power_t sp = make_start_power(66362159u, 66);
  const arith::pow_args<int192> args{66362159u, sp.exp_bits_left, pack_start_power_192(sp.e0), 0};
  const int96 small = kt::to96(kt::pow2(40) + 1);
  EXPECT_DEATH(arith::gpu_form<arith::forms::BARRETT76>::residue(args, small),
               "KAVRIN_ASSERT failed");
  arith::pow_args<int192> bad = args;
  bad.exp_bits_left = 32;
  const arith::cpu_form::operand f = arith::cpu_form::load(small);
  arith::cpu_form::operand r;
  EXPECT_DEATH(arith::cpu_form::residues(bad, &f, &r, 1), "KAVRIN_ASSERT failed");
#endif
}

} // namespace
