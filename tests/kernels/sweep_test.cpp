// Every kernel's per-candidate function against GMP's 2^p mod f on a million random
// candidates (KAVRIN_KERNEL_SWEEP=<count> for longer sweeps), spread over exponents from
// 100000 to 2^32 - 1 and over the bit levels the selection rules can give the kernel, with
// most candidates at the edges: just below the factor limit, past k_max of a class's last
// launch, just below 2^bit_min (k_min rounded down to a class start), just above 2^64, and
// bit_min at its lowest. The GPU-sieve kernels share these functions with their siblings.
// The GPU forms are swept kernel by kernel; the host form, one function behind every
// kernel's name on the host backend, over the widest range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>

#include "gmp_wide.h"
#include "kernel_args/host_args.h"
#include "kernels/cpu_form.h"
#include "kernels/pow_select.h"
#include "params.h"

namespace {

struct kernel_case {
  const char *name;
  int limit;      // factor limit in bits
  int bit_min_lo; // lowest bit_min the selection rules allow (0: any)
  bool one_bit;   // only ranges of one bit level
  // 2^p mod f as the kernel computes it.
  std::function<mpz_class(unsigned int p, const mpz_class &f, start_power_t sp, int bit_min)> run;
};

mpz_class run96(int96 (*fn)(unsigned int, int96, int, int192), unsigned int p, const mpz_class &f,
                start_power_t sp) {
  return kt::to_mpz(fn(p, kt::to96(f), sp.exp_bits_left, pack_start_power_192(sp.e0)));
}
mpz_class run96b(int96 (*fn)(unsigned int, int96, int, int192, int), unsigned int p,
                 const mpz_class &f, start_power_t sp, int bit_min) {
  return kt::to_mpz(
      fn(p, kt::to96(f), sp.exp_bits_left, pack_start_power_192(sp.e0), bit_min - 63));
}

const kernel_case kCases[] = {
    {"71bit_mul24", 71, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       return kt::to_mpz(modexp::gpu_form::pow_mod_71(p, kt::to72(f), sp.exp_bits_left,
                                                      pack_start_power_144(sp.e0)));
     }},
    {"75bit_mul32", 75, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       return run96(modexp::gpu_form::pow_mod_75, p, f, sp);
     }},
    {"95bit_mul32", 95, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       return run96(modexp::gpu_form::pow_mod_95, p, f, sp);
     }},
    {"barrett76_mul32", 76, 64, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       return run96(modexp::gpu_form::pow_mod_barrett76, p, f, sp);
     }},
    {"barrett77_mul32", 77, 64, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       return run96(modexp::gpu_form::pow_mod_barrett77, p, f, sp);
     }},
    {"barrett79_mul32", 79, 64, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       return run96(modexp::gpu_form::pow_mod_barrett79, p, f, sp);
     }},
    {"barrett87_mul32", 87, 65, true,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int bm) {
       return run96b(modexp::gpu_form::pow_mod_barrett87, p, f, sp, bm);
     }},
    {"barrett88_mul32", 88, 65, true,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int bm) {
       return run96b(modexp::gpu_form::pow_mod_barrett88, p, f, sp, bm);
     }},
    {"barrett92_mul32", 92, 65, true,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int bm) {
       return run96b(modexp::gpu_form::pow_mod_barrett92, p, f, sp, bm);
     }},
    // The host backend's CPU form, which every kernel runs there, in each variant: the
    // widest range of the 32-bit kernels, and the 24-bit kernel's limb interface.
    {"host_form_95_scalar", 95, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       cpu_form::use_variant(cpu_form::variant::scalar);
       return run96(modexp::pow_mod_95, p, f, sp);
     }},
    {"host_form_71_scalar", 71, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       cpu_form::use_variant(cpu_form::variant::scalar);
       return kt::to_mpz(
           modexp::pow_mod_71(p, kt::to72(f), sp.exp_bits_left, pack_start_power_144(sp.e0)));
     }},
    {"host_form_95_avx2", 95, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       cpu_form::use_variant(cpu_form::variant::avx2); // stays scalar without AVX2
       return run96(modexp::pow_mod_95, p, f, sp);
     }},
    {"host_form_71_avx2", 71, 0, false,
     [](unsigned int p, const mpz_class &f, start_power_t sp, int) {
       cpu_form::use_variant(cpu_form::variant::avx2);
       return kt::to_mpz(
           modexp::pow_mod_71(p, kt::to72(f), sp.exp_bits_left, pack_start_power_144(sp.e0)));
     }},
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

// The host form computes from the start power it is given, as the GPU form does, so a
// wrong start power from the host side shows on the host backend too: a power of two that
// does not match the exponent, and a value that is no power of two at all (which the host
// form hands to the GPU form). Oracle: GMP's sp^(2^n) * 2^(exponent mod 2^n) mod f.
TEST(HostForm, FollowsTheGivenStartPower) {
  const unsigned int p = 66362159u;
  const mpz_class f = mpz_class(2) * kt::from_u64(556456789123ull) * p + 1; // about 2^66
  const int n = 19;
  const struct {
    const char *name;
    mpz_class sp;
  } cases[] = {
      {"2^100 (p >> 19 is 126)", kt::pow2(100)},
      {"3 * 2^90", mpz_class(3) * kt::pow2(90)},
  };
  for (const auto &c : cases) {
    mpz_class want = c.sp % f;
    for (int i = n - 1; i >= 0; --i) {
      want = want * want;
      if ((p >> i) & 1u) want *= 2;
      want %= f;
    }
    const int96 got = modexp::pow_mod_barrett76(p, kt::to96(f), n, kt::to192(c.sp));
    EXPECT_EQ(kt::to_mpz(got), want) << c.name;
  }
}

} // namespace
