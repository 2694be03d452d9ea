// The CPU form of the arithmetic against GMP's 2^E mod f, for every variant this processor
// runs (the scalar one always, AVX2 where present; the seed is printed on failure):
// - random batches of every count up to a few vector groups (short tails padded), factors
//   of 2 to 96 bits mixed in one batch, exponents from 0 to 2^63 and the ones the host's
//   start powers give;
// - the edges of each size's bounds: the largest factors (the top limb and the doubled
//   values at their widest), both sides of the one-limb limit 2^62, of the vector start's
//   2^58, of the one-limb quotient start's 2^15 and of the one-limb doubling's 2^60 (below
//   it unreduced), limbs at 0 and all ones, an exponent of all ones (a doubling after every
//   squaring keeps the values at their largest), and exponents whose leading bits are the
//   longest start the AVX2 form takes;
// - the AVX2 form called directly over the whole range, small factors included, which
//   the size dispatch never gives it;
// - the entries with bounds that the launches call, with exact and with loose bounds;
// - the variant switch, and the variant KAVRIN_CPU_FORM asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmp_wide.h"
#include "arith/cpu_form.h"
#include "kernel_args/host_args.h"

namespace {

using cpu_form::u128;
using cpu_form::u64;

mpz_class to_mpz(u128 v) {
  return kt::to_mpz(cpu_form::from128(v));
}

mpz_class pow2_mod(u64 E, u128 f) {
  mpz_class want, e = kt::from_u64(E), F = to_mpz(f);
  mpz_powm(want.get_mpz_t(), mpz_class(2).get_mpz_t(), e.get_mpz_t(), F.get_mpz_t());
  return want;
}

u128 random_odd(std::mt19937_64 &rng, int bits) {
  u128 v = static_cast<u128>(rng()) << 64 | rng();
  v &= (static_cast<u128>(1) << bits) - 1;
  v |= static_cast<u128>(1) << (bits - 1) | 1u;
  return v < 3 ? 3 : v;
}

std::vector<cpu_form::variant> variants() {
  std::vector<cpu_form::variant> v{cpu_form::variant::scalar};
  if (cpu_form::avx2_supported()) v.push_back(cpu_form::variant::avx2);
  return v;
}

// Restores the variant the process started with.
struct variant_scope {
  cpu_form::variant saved = cpu_form::active_variant();
  ~variant_scope() { cpu_form::use_variant(saved); }
};

using batch_fn = void (*)(u64, const u128 *, u128 *, unsigned int);

// Checks one batch; false after reporting a mismatch.
bool check(batch_fn fn, const char *what, u64 E, const std::vector<u128> &f, u64 seed) {
  std::vector<u128> out(f.size());
  fn(E, f.data(), out.data(), static_cast<unsigned int>(f.size()));
  for (std::size_t i = 0; i < f.size(); ++i) {
    const mpz_class want = pow2_mod(E, f[i]);
    if (to_mpz(out[i]) != want) {
      ADD_FAILURE() << what << " seed " << seed << ": E=" << E << " f=" << to_mpz(f[i]).get_str()
                    << " (lane " << i << " of " << f.size() << ") got " << to_mpz(out[i]).get_str()
                    << " want " << want.get_str();
      return false;
    }
  }
  return true;
}

TEST(CpuForm, RandomBatchesMatchGmp) {
  variant_scope scope;
  for (const cpu_form::variant v : variants()) {
    ASSERT_TRUE(cpu_form::use_variant(v));
    const u64 seed = 0x637075666f726d + static_cast<u64>(v);
    std::mt19937_64 rng(seed);
    std::printf("variant %s, seed %llu\n", cpu_form::variant_name(v), seed);
    for (int g = 0; g < 6000; ++g) {
      const unsigned int count = 1 + static_cast<unsigned int>(rng() % 50);
      // Mostly one size per batch, as in a launch; every eighth batch mixed.
      const int bits = 2 + static_cast<int>(rng() % 95);
      std::vector<u128> f(count);
      for (u128 &x : f)
        x = random_odd(rng, g % 8 == 0 ? 2 + static_cast<int>(rng() % 95) : bits);
      u64 E;
      if (g % 3 == 0) {
        const unsigned int p = 100000u + static_cast<unsigned int>(rng() % 0xfffe0000u);
        const start_power_t sp = make_start_power(p, 17 + static_cast<int>(rng() % 79));
        E = static_cast<u64>(sp.e0) << sp.exp_bits_left | (p & ((1ull << sp.exp_bits_left) - 1));
      } else {
        E = rng() >> (rng() % 64);
      }
      if (!check(cpu_form::pow2_mod_batch, cpu_form::variant_name(v), E, f, seed)) return;
    }
  }
}

TEST(CpuForm, EdgesOfTheBoundsMatchGmp) {
  variant_scope scope;
  const u128 one = 1;
  const struct {
    const char *name;
    u128 f;
  } edges[] = {
      {"3", 3},
      {"2^15 - 1 (below the one-limb quotient start)", (one << 15) - 1},
      {"2^15 + 1 (smallest factor of the one-limb quotient start)", (one << 15) + 1},
      {"2^52 + 1 (top limb 1, low limb 1)", (one << 52) + 1},
      {"2^57 - 1 (below the vector start)", (one << 57) - 1},
      {"2^57 + 1", (one << 57) + 1},
      {"2^60 - 1 (largest factor whose one-limb doubling goes unreduced)", (one << 60) - 1},
      {"2^60 + 1 (smallest factor whose one-limb doubling is reduced)", (one << 60) + 1},
      {"2^62 - 1 (largest one-limb factor)", (one << 62) - 1},
      {"2^62 + 1 (smallest two-limb factor)", (one << 62) + 1},
      {"2^64 - 1", (one << 64) - 1},
      {"2^64 + 1", (one << 64) + 1},
      {"2^95 - 1", (one << 95) - 1},
      {"2^96 - 1 (largest factor)", (one << 96) - 1},
      {"2^96 - 2^52 + 1 (low limb 1, top limb all ones)", (one << 96) - (one << 52) + 1},
      {"2^95 + 2^52 - 1 (low limb all ones)", (one << 95) + (one << 52) - 1},
  };
  // Also exponents led by the longest start of the AVX2 form (t - 10 for factors of t bits:
  // 55, 86 and 48 for 65, 96 and 58 bits) and by one just past it (87).
  const u64 exponents[] = {0,
                           1,
                           2,
                           63,
                           64,
                           104,
                           105,
                           0x3ffff,
                           66362159,
                           4294967291,
                           ~0ull >> 1,
                           ~0ull,
                           55ull << 40 | 0xffff,
                           86ull << 30 | 12345,
                           48ull << 50 | 7,
                           87ull << 20};
  for (const cpu_form::variant v : variants()) {
    ASSERT_TRUE(cpu_form::use_variant(v));
    for (const auto &e : edges) {
      for (const u64 E : exponents) {
        // Alone, and as the short tail after a full vector group of its neighbours.
        std::vector<u128> f{e.f};
        SCOPED_TRACE(e.name);
        if (!check(cpu_form::pow2_mod_batch, cpu_form::variant_name(v), E, f, 0)) return;
        for (u128 d = 0; d < 26; d += 2)
          f.push_back(e.f > d + 2 ? e.f - d : e.f);
        if (!check(cpu_form::pow2_mod_batch, cpu_form::variant_name(v), E, f, 0)) return;
      }
    }
  }
}

// The AVX2 form over its whole contract, [3, 2^96), including factors below the one-limb
// limit and below the vector start (start values from the scalar estimate).
TEST(CpuForm, Avx2FormOverTheWholeRange) {
  if (!cpu_form::avx2_supported()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  const u64 seed = 0x61767832;
  std::mt19937_64 rng(seed);
  for (int g = 0; g < 4000; ++g) {
    const int bits = 2 + static_cast<int>(rng() % 95);
    std::vector<u128> f(1 + rng() % 30);
    for (u128 &x : f)
      x = random_odd(rng, g % 4 == 0 ? 2 + static_cast<int>(rng() % 95) : bits);
    const u64 E = rng() >> (rng() % 64);
    if (!check(cpu_form::pow2_mod_avx2, "avx2 direct", E, f, seed)) return;
  }
}

// The entries with bounds, as the launches call them: pow2_mod_range on every size and, for
// one-limb factors, pow2_mod_batch64 and pow2_mod_range64; with exact bounds and with loose
// ones (the and and or of a launch's offsets: a lower bound of fewer bits than the least
// factor, an upper one past the largest, across the 2^60, 2^62 and 2^64 edges), every batch
// size of a block's calls and tails, one size or mixed sizes, each variant.
TEST(CpuForm, BoundedEntriesMatchGmp) {
  variant_scope scope;
  for (const cpu_form::variant v : variants()) {
    ASSERT_TRUE(cpu_form::use_variant(v));
    const u64 seed = 0x6f6e656c696d62 + static_cast<u64>(v);
    std::mt19937_64 rng(seed);
    for (int g = 0; g < 3000; ++g) {
      const int bits = 2 + static_cast<int>(rng() % 94); // up to 2^95
      const unsigned int count = 1 + static_cast<unsigned int>(rng() % 96);
      std::vector<u128> f(count);
      u128 least = ~static_cast<u128>(0), largest = 0;
      for (u128 &x : f) {
        // Every fourth batch of mixed sizes: the plan must hold for the least.
        x = random_odd(rng, g % 4 == 0 ? 2 + static_cast<int>(rng() % 94) : bits);
        least = x < least ? x : least;
        largest = x > largest ? x : largest;
      }
      const u64 E = rng() >> (rng() % 64);
      // Loose bounds: the least shifted down by up to all its bits, the largest or'ed with
      // low bits, up to the next power of two (the or of a launch's offsets is below twice
      // their largest).
      const u128 low = least >> (rng() % 97);
      const u128 high = largest | (largest >> (1 + rng() % 96));
      const bool one_limb = high < cpu_form::ONE_LIMB_LIMIT;
      std::vector<u128> got(count);
      std::vector<u64> f64(count), got64(count);
      for (unsigned int i = 0; i < count; ++i)
        f64[i] = static_cast<u64>(f[i]);
      const struct {
        const char *name;
        bool runs;
        std::function<void()> run;
      } entries[] = {
          {"pow2_mod_range exact bounds", true,
           [&] { cpu_form::pow2_mod_range(E, f.data(), got.data(), count, least, largest); }},
          {"pow2_mod_range loose bounds", true,
           [&] { cpu_form::pow2_mod_range(E, f.data(), got.data(), count, low, high); }},
          {"pow2_mod_batch64", one_limb,
           [&] {
             cpu_form::pow2_mod_batch64(E, f64.data(), got64.data(), count);
             got.assign(got64.begin(), got64.end());
           }},
          {"pow2_mod_range64 loose bounds", one_limb,
           [&] {
             cpu_form::pow2_mod_range64(E, f64.data(), got64.data(), count, static_cast<u64>(low),
                                        static_cast<u64>(high));
             got.assign(got64.begin(), got64.end());
           }},
      };
      for (const auto &entry : entries) {
        if (!entry.runs) continue;
        entry.run();
        for (unsigned int i = 0; i < count; ++i) {
          const mpz_class want = pow2_mod(E, f[i]);
          ASSERT_EQ(to_mpz(got[i]), want)
              << cpu_form::variant_name(v) << " " << entry.name << " seed " << seed << ": E=" << E
              << " f=" << to_mpz(f[i]).get_str() << " (lane " << i << " of " << count << ", bounds "
              << to_mpz(low).get_str() << " .. " << to_mpz(high).get_str() << ")";
        }
      }
    }
  }
}

TEST(CpuForm, VariantChoice) {
  variant_scope scope;
  EXPECT_TRUE(cpu_form::use_variant(cpu_form::variant::scalar));
  EXPECT_EQ(cpu_form::active_variant(), cpu_form::variant::scalar);
  EXPECT_EQ(cpu_form::use_variant(cpu_form::variant::avx2), cpu_form::avx2_supported());
  EXPECT_EQ(cpu_form::best_variant(),
            cpu_form::avx2_supported() ? cpu_form::variant::avx2 : cpu_form::variant::scalar);
}

// KAVRIN_CPU_FORM, read when the form first runs, in a fresh process per value: "scalar"
// forces the fallback; "avx2", on a processor without it too, and any other value leave the
// fastest variant.
TEST(CpuFormDeathTest, VariantFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const cpu_form::variant best = cpu_form::best_variant();
  const struct {
    const char *value; // nullptr: not set
    cpu_form::variant want;
  } cases[] = {
      {"scalar", cpu_form::variant::scalar},
      {"avx2", best},
      {nullptr, best},
      {"", best},
      {"SCALAR", best},
  };
  const char *outer = std::getenv("KAVRIN_CPU_FORM");
  const std::string saved = outer != nullptr ? outer : "";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
    if (c.value != nullptr) {
      setenv("KAVRIN_CPU_FORM", c.value, 1);
    } else {
      unsetenv("KAVRIN_CPU_FORM");
    }
    EXPECT_EXIT(std::exit(cpu_form::active_variant() == c.want ? 0 : 1), testing::ExitedWithCode(0),
                "");
  }
  if (outer != nullptr) {
    setenv("KAVRIN_CPU_FORM", saved.c_str(), 1);
  } else {
    unsetenv("KAVRIN_CPU_FORM");
  }
}

} // namespace
