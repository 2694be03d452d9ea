// Every factor is found: the built binaries factor whole ranges (work files of several
// assignments, one process per group) and their results.txt is held against a brute-force
// GMP search over every multiplier k of the searched range.
//
// The searched range is k from k_for_bit_level(p, bit_min) rounded down to a multiple of the
// class count up to k_max = k_for_bit_level(p, bit_max). Within it every divisor 2kp + 1 of
// M(p) must be reported exactly once, composite ones included: every prime divisor of M(p) is
// 1 mod 2p and 1 or 7 mod 8, the sieve leaves such primes out of its list, and the class
// filter only removes candidates divisible by 3, 5, 7, 11 or of the wrong residue mod 8, so
// no divisor can be sieved away. The last grid of a class may run past k_max; what it finds
// there is reported as well and only has to divide M(p).
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "integration/kavrin_run.h"
#include "support/oracle.h"

namespace {

using e2e::build;

struct assignment {
  std::uint32_t p;
  int bit_min, bit_max;
};

struct group {
  const char *name;
  build b;
  int sieve_primes;
  std::vector<assignment> work;
};

// Exponents chosen with a GMP search: several factors per range, two factors in one class,
// factors smaller than the largest sieve prime, a composite factor, exponents at both ends
// of the supported range, ranges starting above 2^1, and ranges without a factor.
const group groups[] = {
    // SievePrimes at its maximum: the sieve primes reach 2750479, beyond the factors
    // 202799 and 811193 of M(101399), 200087 of M(100043), 806153 and 2418457 of M(100769),
    // 202127 of M(101063). M(101399) also has the composite factor 202799 * 811193 (38 bits).
    {"LessClassesDeepSieve",
     build::classes_420,
     200000,
     {{101399, 1, 39}, {100043, 1, 26}, {100769, 1, 22}, {101063, 1, 18}, {2171003, 1, 34}}},
    // Two factors in one class of 420: k = 197 and 28337, 16 and 593896, 3 and 168843, 5 and
    // 10925.
    {"LessClassesSameClass",
     build::classes_420,
     25000,
     {{674227, 1, 36}, {2731241, 1, 42}, {3536101, 1, 41}, {7142743, 1, 38}}},
    // Three and four factors per range; M(11972837) from 2^36, where the searched k start at
    // 2520 and the factors k = 504 and 1572 lie below.
    {"LessClassesManyFactors",
     build::classes_420,
     8000,
     {{2010664153, 1, 47}, {1532619953, 1, 49}, {11972837, 36, 44}, {21254647, 1, 45}}},
    // Every class holds a few k, so each of the 960 classes runs a grid. k = 32 and 27752 of
    // M(2010664153) are one class of 4620 (and of 420), k = 36 another.
    {"AllClasses", build::classes_4620, 2000, {{2010664153, 1, 47}}},
    // Short k spans, so only the first classes run: exponents near 2^32 (k = 1 of
    // M(4294967291), the largest 32-bit prime), k = 1 of M(4294965203) below 2^34 but in the
    // searched range of 2^34 .. 2^38, and a range with no factor (M(4294967279) up to 2^40).
    {"ShortSpans",
     build::classes_4620,
     5000,
     {{4294961353u, 1, 42},
      {4294964893u, 1, 36},
      {4294967291u, 1, 34},
      {4294965203u, 34, 38},
      {100043, 1, 26},
      {1116383617, 1, 40},
      {4294967279u, 1, 40}}},
    // The 420-class build on short spans: k = 420 of M(4294961353) is the second k of class 0.
    {"LessClassesShortSpans",
     build::classes_420,
     25000,
     {{4294961353u, 1, 42},
      {4294964633u, 1, 43},
      {1850524751, 1, 45},
      {2264285249u, 1, 40},
      {5360879, 1, 31},
      {100003, 1, 30}}},
};

// ctest shows the group's name instead of the bytes of the record.
void PrintTo(const group &g, std::ostream *os) {
  *os << g.name;
}

class EveryFactor : public ::testing::TestWithParam<group> {};

std::string work_file(const group &g) {
  std::string text;
  for (const auto &a : g.work)
    text += "Factor=" + std::to_string(a.p) + "," + std::to_string(a.bit_min) + "," +
            std::to_string(a.bit_max) + "\n";
  return text;
}

TEST_P(EveryFactor, ReportsEachDivisorOfTheSearchedRangeOnce) {
  const group &g = GetParam();
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", e2e::quick_ini({"SievePrimes=" + std::to_string(g.sieve_primes)}));
  dir.write("worktodo.txt", work_file(g));

  const auto run = e2e::run_kavrin(g.b, dir, {});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string results = dir.read("results.txt");
  const auto factors = e2e::factor_lines(results);
  const auto ranges = e2e::range_lines(results);
  ASSERT_EQ(ranges.size(), g.work.size()) << results;

  const std::uint64_t modulus = e2e::class_modulus(g.b);
  for (std::size_t i = 0; i < g.work.size(); ++i) {
    const assignment &a = g.work[i];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
    // (-Wrestrict): silenced for this statement only.
    SCOPED_TRACE("M" + std::to_string(a.p) + " from 2^" + std::to_string(a.bit_min) + " to 2^" +
                 std::to_string(a.bit_max));
#pragma GCC diagnostic pop
    const std::uint64_t k_lo = oracle::first_k_searched(a.p, a.bit_min, modulus);
    const std::uint64_t k_hi = oracle::k_for_bit_level(a.p, a.bit_max);

    // Reported factors of this range, by k.
    std::map<std::uint64_t, int> reported;
    for (const auto &f : factors) {
      if (f.exponent != a.p || f.bit_min != a.bit_min || f.bit_max != a.bit_max) continue;
      const mpz_class value(f.factor);
      EXPECT_TRUE(oracle::divides_mersenne(a.p, value)) << f.factor << " does not divide M(p)";
      const mpz_class two_p = mpz_class(2) * a.p;
      ASSERT_EQ(mpz_class(value % two_p), 1) << f.factor << " is not 2kp + 1";
      const mpz_class k = (value - 1) / two_p;
      ASSERT_TRUE(k.fits_ulong_p()) << f.factor;
      EXPECT_GE(k.get_ui(), k_lo) << f.factor << " lies below the searched range";
      EXPECT_FALSE(f.partial);
      EXPECT_EQ(f.kernel, ranges[i].kernel);
      ++reported[k.get_ui()];
    }
    for (const auto &[k, n] : reported)
      EXPECT_EQ(n, 1) << "k = " << k << " reported " << n << " times";

    // Every divisor within the searched range.
    for (const auto &o : oracle::factors(a.p, k_lo, k_hi)) {
      EXPECT_EQ(reported.count(o.k), 1u)
          << (o.prime ? "prime" : "composite") << " factor " << o.f.get_str() << " (k = " << o.k
          << ", class " << o.k % modulus << ") not reported";
    }

    // The range line closes the assignment and counts its factor lines.
    const auto &r = ranges[i];
    EXPECT_EQ(r.exponent, a.p);
    EXPECT_EQ(r.bit_min, a.bit_min);
    EXPECT_EQ(r.bit_max, a.bit_max);
    EXPECT_FALSE(r.partial);
    EXPECT_EQ(r.factors, static_cast<int>(reported.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, EveryFactor, ::testing::ValuesIn(groups),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
