// The sieve's arithmetic building blocks against GMP: the table of odd primes and the solver
// of a*x = rhs (mod p) that places every prime's first bit in a class.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sieve/harness.h"
#include "sieve/sieve_state.h"
#include "support/oracle.h"

// Every entry is prime by GMP, and entries follow each other as GMP's next prime does.
TEST(SieveTables, PrimeTableHoldsTheOddPrimesInOrder) {
  sieve_harness::ensure_setup();
  mpz_class q = 2;
  for (int i = 0; i < PRIME_TABLE_SIZE; ++i) {
    mpz_nextprime(q.get_mpz_t(), q.get_mpz_t());
    ASSERT_EQ(cpu_sieve::prime_table[i], q.get_si()) << "index " << i;
  }
  // The oracle's own table, which the other tests choose their primes from, is the same.
  const auto &primes = oracle::first_primes(oracle::cpu_sieve_table_size + 1);
  ASSERT_EQ(oracle::cpu_sieve_table_size, static_cast<size_t>(PRIME_TABLE_SIZE));
  EXPECT_TRUE(std::equal(primes.begin() + 1, primes.end(), cpu_sieve::prime_table));
  EXPECT_EQ(cpu_sieve::prime_table[PRIME_TABLE_SIZE - 1], 2750479);
}

namespace {

int gmp_solve(int a, int p, int rhs) {
  mpz_class inv, aa = a, pp = p;
  mpz_invert(inv.get_mpz_t(), aa.get_mpz_t(), pp.get_mpz_t());
  mpz_class x = (inv * rhs) % pp;
  if (x < 0) x += pp;
  return static_cast<int>(x.get_si());
}

} // namespace

// Every a and rhs for small primes, which includes every p mod a = 1 case and a = p - 1.
TEST(ModSolve, AllInputsOfSmallPrimes) {
  for (int p : {3, 5, 13, 23, 101, 1597}) {
    for (int a = 1; a < p; ++a) {
      for (int rhs = 0; rhs < p; ++rhs) {
        ASSERT_EQ(mod_solve(a, p, rhs), gmp_solve(a, p, rhs))
            << a << "*x = " << rhs << " mod " << p;
      }
    }
  }
}

// Large primes, where rhs*(p div a) and the Euclidean coefficients no longer fit 32 bits.
TEST(ModSolve, LargePrimes) {
  struct fixed {
    int a, p, rhs;
  };
  const fixed cases[] = {
      {2, 2750479, 2750478},       // p mod 2 = 1: rhs*(p div a) is about 3.8e12
      {3, 2750161, 2750160},       // p mod 3 = 1
      {1375239, 2750479, 2750477}, // p mod a = 1 with p div a = 2
      {2750478, 2750479, 1},       // a = -1
      {65536, 2750479, 1234567},
  };
  for (const fixed &c : cases) {
    EXPECT_EQ(mod_solve(c.a, c.p, c.rhs), gmp_solve(c.a, c.p, c.rhs))
        << c.a << "*x = " << c.rhs << " mod " << c.p;
  }

  std::mt19937 rng(20240601);
  const int primes[] = {287117, 1299709, 2750159, 2750479};
  for (int p : primes) {
    std::uniform_int_distribution<int> any(1, p - 1);
    for (int n = 0; n < 20000; ++n) {
      const int a = n < 100 ? n + 2 : any(rng); // a few tiny a for the p mod a = 1 path
      const int rhs = any(rng);
      ASSERT_EQ(mod_solve(a, p, rhs), gmp_solve(a, p, rhs)) << a << "*x = " << rhs << " mod " << p;
    }
  }
}
