// Start of a class: the class's list of sieving primes, the first position of every prime in
// block 0, and the pre-sieved pattern that each block of the class starts from. All 64-bit
// arithmetic of the sieve happens here, once per class.
#include <cstdio>
#include <cstdlib>

#include "sieve/sieve_state.h"

using namespace cpu_sieve;

// A prime q = 2*m*exponent + 1 with q = 1 or 7 (mod 8) may divide M(exponent); sieving with it
// would remove the candidate f = q itself, which may be a factor. The exponent is left out too.
static bool unusable_prime(int32_t q, unsigned int exponent) {
  if (static_cast<uint32_t>(q) == exponent) return true;
  const uint64_t two_p = 2 * static_cast<uint64_t>(exponent);
  return static_cast<uint64_t>(q) % two_p == 1 && (q % 8 == 1 || q % 8 == 7);
}

static void build_sieve_list(unsigned int exponent, int sieve_limit) {
  int table_index = 0;
  for (int n = 0; n < sieve_limit;) {
    if (table_index == PRIME_TABLE_SIZE) {
      std::printf("ERROR: SIEVE_PRIMES_EXTRA is too small, contact the author!\n");
      std::exit(1);
    }
    const int32_t q = prime_table[table_index++];
    if (!unusable_prime(q, exponent)) sieve_list[n++] = q;
  }
}

// The inverse of 2*exponent*CLASS_MODULUS mod sieve_list[i], for the exponent of the last
// class and i below step_inverse_count. It depends only on the exponent (the sieve list is
// the same prefix of the table for every depth), so the extended Euclid that finds it runs
// once per exponent and prime instead of once per class.
static unsigned int step_inverse_exponent = 0;
static int step_inverse_count = 0;
static int32_t step_inverse[SIEVE_PRIMES_MAX];

static void extend_step_inverses(unsigned int exponent, int sieve_limit) {
  if (exponent != step_inverse_exponent) {
    step_inverse_exponent = exponent;
    step_inverse_count = SIEVE_CLASS_PRIMES;
  }
  for (int i = step_inverse_count; i < sieve_limit; ++i) {
    const uint64_t up = static_cast<uint64_t>(sieve_list[i]);
    const int32_t jj = static_cast<int32_t>(((exponent % up) * (CLASS_MODULUS % up) * 2) % up);
    step_inverse[i] = mod_solve(jj, sieve_list[i], 1);
  }
  if (sieve_limit > step_inverse_count) step_inverse_count = sieve_limit;
}

// k_init[i]: the least j >= 0 with 2*exponent*(k_start + j*CLASS_MODULUS) + 1 = 0 (mod p),
// checked by substitution. A failed check reports the inputs and keeps the computed value.
static void compute_k_init(unsigned int exponent, uint64_t k_start, int sieve_limit) {
  extend_step_inverses(exponent, sieve_limit);
  for (int i = SIEVE_CLASS_PRIMES; i < sieve_limit; ++i) {
    const int32_t p = sieve_list[i];
    const uint64_t up = static_cast<uint64_t>(p);
    const uint64_t exp_mod = exponent % up;
    // Every factor below p < 2^22, so the products stay below 2^45.
    const int32_t ii = static_cast<int32_t>((exp_mod * (k_start % up) * 2) % up);
    // The one solution of jj * k = p - 1 - ii (mod p), jj = 2 * exponent * CLASS_MODULUS.
    const int32_t k =
        static_cast<int32_t>((static_cast<uint64_t>(p - 1 - ii) * step_inverse[i]) % up);
    k_init[i] = k;

    // k_start + k*CLASS_MODULUS reduced term by term, so that a k_start close to 2^64 cannot
    // wrap the sum.
    const uint64_t k_mod = (k_start % up + static_cast<uint64_t>(k) * (CLASS_MODULUS % up)) % up;
    const int64_t check = static_cast<int64_t>((exponent * k_mod * 2) % up);
    if (k < 0 || k >= p || check != p - 1) {
      const int32_t jj = static_cast<int32_t>((exp_mod * (CLASS_MODULUS % up) * 2) % up);
      std::printf("calculation of k_init[%d] failed!\n", i);
      std::printf("  k_start= %llu\n", static_cast<unsigned long long>(k_start));
      std::printf("  exp= %u\n", exponent);
      std::printf("  ii= %d\n", ii);
      std::printf("  jj= %d\n", jj);
      std::printf("  k= %d\n", k);
      std::printf("  p= %d\n", p);
      std::printf("  check= %lld\n", static_cast<long long>(check));
    }
  }
}

// The four primes after the class primes divide SIEVE_SIZE, so they fall on the same bits in
// every block of the class and are removed once here instead of once per block.
static void build_pattern() {
  for (int w = 0; w < SIEVE_WORDS; ++w)
    sieve_pattern[w] = ~0u;
  sieve_pattern[SIEVE_WORDS] = (1u << SIEVE_TAIL_BITS) - 1; // SIEVE_TAIL_BITS < 32
  for (int i = SIEVE_CLASS_PRIMES; i < SIEVE_CLASS_PRIMES + 4; ++i) {
    const int32_t p = sieve_list[i];
    for (int32_t b = k_init[i]; b < SIEVE_SIZE; b += p)
      sieve_pattern[b >> 5] &= bit_clear_mask[b & 31];
  }
}

// The class that sieve_start_class_early() started, kept until a grid is taken.
static unsigned int early_exponent = 0;
static uint64_t early_k_start = 0;
static int early_limit = 0;

void sieve_start_class(unsigned int exponent, uint64_t k_start, int sieve_limit) {
  if (class_started_early && exponent == early_exponent && k_start == early_k_start &&
      sieve_limit == early_limit) {
    class_started_early = false;
    return; // started already, and the threads are at work on it
  }
  class_started_early = false;
  sieve_pool_stop_class();
  build_sieve_list(exponent, sieve_limit);
  compute_k_init(exponent, k_start, sieve_limit);
  build_pattern();
  sieve_position = SIEVE_SIZE;
  sieve_grid_start_class(sieve_limit);
  sieve_pool_start_class(sieve_limit);
}

void sieve_start_class_early(unsigned int exponent, uint64_t k_start, int sieve_limit) {
  if (!sieve_pool_active()) return;
  sieve_start_class(exponent, k_start, sieve_limit);
  early_exponent = exponent;
  early_k_start = k_start;
  early_limit = sieve_limit;
  class_started_early = true;
}
