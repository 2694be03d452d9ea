// Solving a*x = rhs (mod p) for the sieve's start positions. Products are taken in 64 bits:
// p reaches 2750479, so rhs*(p div a) and the Euclidean coefficients overflow 32 bits.
#include "sieve/sieve.h"

int mod_solve(int a, int p, int rhs) {
  if (rhs == 0) return 0;
  if (a == 1) return rhs;
  const int64_t pp = p;
  if (p % a == 1) {
    // p = a*q + 1 makes -q the inverse of a; the C remainder keeps the dividend's sign, and
    // it is never 0 because p divides neither rhs nor q.
    return static_cast<int>(pp + (-static_cast<int64_t>(rhs) * (p / a)) % pp);
  }
  // Extended Euclid on (p, a), keeping only the coefficient of a: r_i = t_i*a (mod p).
  int64_t r0 = pp, r1 = a;
  int64_t t0 = 0, t1 = 1;
  while (r1 != 1) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1;
    int64_t t2 = (t0 - q * t1) % pp;
    if (t2 < 0) t2 += pp;
    r0 = r1;
    r1 = r2;
    t0 = t1;
    t1 = t2;
  }
  int64_t x = (static_cast<int64_t>(rhs) * t1) % pp;
  if (x < 0) x += pp;
  return static_cast<int>(x);
}
