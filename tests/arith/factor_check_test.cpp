// The host's check of factors against GMP: known factors up to 94 bits (so the largest the
// kernels report), the same values made odd non-factors, random 96-bit values and the
// degenerate ones (0, 1, 2, even values, 2^96 - 1), through the kernels' three words; and
// through 128-bit integers, as the checkpoint reader passes its decimal factors, random values
// up to 127 bits and both sides of the accepted range's end 2^127.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cstdint>
#include <random>

#include "arith/factor_check.h"
#include "support/oracle.h"

namespace {

bool gmp_divides(unsigned int p, const mpz_class &f) {
  return oracle::divides_mersenne(p, f);
}

bool host_check(unsigned int p, const mpz_class &f) {
  unsigned int w[3];
  for (int i = 0; i < 3; ++i)
    w[i] = static_cast<unsigned int>(mpz_class(f >> (32 * i) & 0xffffffffu).get_ui());
  return divides_mersenne(p, w);
}

TEST(FactorCheck, AgreesWithGmp) {
  struct known {
    unsigned int p;
    uint64_t k;
  };
  // f = 2kp + 1 of known factors, from 18 to 94 bits.
  const known rows[] = {
      {100043, 1},
      {60000359, 1},
      {2010664153, 27752},
      {50804297, 1777608657747ull},
      {500953, 895189023449202923ull},
      {51612269, 17856408109488433059ull},
      {3321928619u, 5842180456452690237ull},
  };
  for (const known &r : rows) {
    const mpz_class f = mpz_class(std::to_string(r.k)) * 2 * r.p + 1;
    ASSERT_TRUE(gmp_divides(r.p, f)) << f.get_str(); // the table itself
    EXPECT_TRUE(host_check(r.p, f)) << f.get_str();
    // The neighbours of f and the next candidate 2p above it (2p does not fit an int).
    for (long delta : {-2L, 2L, 2L * r.p}) {
      const mpz_class g = f + delta;
      EXPECT_EQ(host_check(r.p, g), gmp_divides(r.p, g)) << g.get_str();
    }
    EXPECT_FALSE(host_check(r.p + 2, f)) << "another exponent";
  }

  const mpz_class top = (mpz_class(1) << 96) - 1;
  for (const mpz_class &f : {mpz_class(0), mpz_class(1), mpz_class(2), mpz_class(4096), top}) {
    EXPECT_EQ(host_check(100043, f), gmp_divides(100043, f)) << f.get_str();
  }

  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 2000; ++i) {
    const unsigned int p = static_cast<unsigned int>(rng());
    const int bits = 2 + static_cast<int>(rng() % 95);
    mpz_class f = mpz_class(std::to_string(rng())) << 32 | mpz_class(std::to_string(rng()));
    f &= (mpz_class(1) << bits) - 1;
    EXPECT_EQ(host_check(p, f), gmp_divides(p, f)) << "p " << p << ", f " << f.get_str();
  }
}

factor_check::u128 to_u128(const mpz_class &f) {
  factor_check::u128 v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 32 | static_cast<unsigned int>(mpz_class(f >> (32 * i) & 0xffffffffu).get_ui());
  return v;
}

TEST(FactorCheck, WideFactorsAgreeWithGmpBelow2To127) {
  std::mt19937_64 rng(20270103);
  for (int i = 0; i < 2000; ++i) {
    const unsigned int p = static_cast<unsigned int>(rng());
    const int bits = 90 + static_cast<int>(rng() % 38); // 90 .. 127
    mpz_class f = mpz_class(std::to_string(rng())) << 64 | mpz_class(std::to_string(rng()));
    f &= (mpz_class(1) << bits) - 1;
    EXPECT_EQ(divides_mersenne(p, to_u128(f)), gmp_divides(p, f))
        << "p " << p << ", f " << f.get_str();
  }
  // M(p) divides itself: 2^127 - 1, the largest value accepted, is found; 2^128 - 1, past the
  // end, is refused although it divides M(128).
  const mpz_class m127 = (mpz_class(1) << 127) - 1, m128 = (mpz_class(1) << 128) - 1;
  ASSERT_TRUE(gmp_divides(127, m127));
  EXPECT_TRUE(divides_mersenne(127, to_u128(m127)));
  EXPECT_TRUE(divides_mersenne(254, to_u128(m127)));
  ASSERT_TRUE(gmp_divides(128, m128));
  EXPECT_FALSE(divides_mersenne(128, to_u128(m128)));
  EXPECT_FALSE(divides_mersenne(128, factor_check::LIMIT));
}

} // namespace
