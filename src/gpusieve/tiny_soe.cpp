// tiny_soe: the first n primes by a sieve of Eratosthenes over the odd numbers below 40*n,
// which covers the n-th prime for every table size the GPU sieve allows.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gpusieve/gpusieve.h"

void tiny_soe(unsigned int n, unsigned int *out) {
  if (n == 0) return;
  // flags[j] stands for the odd number 2j + 1.
  const size_t count = 20 * static_cast<size_t>(n);
  unsigned char *flags = static_cast<unsigned char *>(std::malloc(count));
  if (flags == nullptr) {
    std::printf("error allocating tiny_soe flags\n");
    std::exit(1);
  }
  for (size_t j = 0; j < count; ++j)
    flags[j] = 1;

  unsigned int found = 0;
  out[found++] = 2;
  const size_t root = static_cast<size_t>(std::sqrt(40.0 * n));
  size_t j = 1;
  for (; j < root && found < n; ++j) {
    if (!flags[j]) continue;
    const size_t q = 2 * j + 1;
    for (size_t m = j + q; m < count; m += q)
      flags[m] = 0;
    out[found++] = static_cast<unsigned int>(q);
  }
  for (; j < count && found < n; ++j) {
    if (flags[j]) out[found++] = static_cast<unsigned int>(2 * j + 1);
  }
  std::free(flags);
}
