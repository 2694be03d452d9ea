// One-time set-up of the CPU sieve: bit masks, the two bit arrays, the table of odd primes and
// the byte table that turns a byte of survivors into bit positions; and their release.
#include <cstdio>
#include <cstdlib>

#include "sieve/sieve_state.h"

using namespace cpu_sieve;

// Trial division by the primes found so far; the table ends at 2750479, whose square root
// (1658.5) is far inside it.
static void fill_prime_table() {
  prime_table[0] = 3;
  int32_t candidate = 3;
  for (int found = 1; found < PRIME_TABLE_SIZE; ++found) {
    bool composite = true;
    while (composite) {
      candidate += 2;
      composite = false;
      for (int i = 0; prime_table[i] * prime_table[i] <= candidate; ++i) {
        if (candidate % prime_table[i] == 0) {
          composite = true;
          break;
        }
      }
    }
    prime_table[found] = candidate;
  }
}

static void fill_bit_position_table() {
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (v & (1 << bit)) bit_position_table[v][n++] = bit;
    }
    for (int slot = n; slot < 8; ++slot)
      bit_position_table[v][slot] = 0;
    bit_position_table[v][8] = n;
  }
}

void sieve_setup() {
  for (int i = 0; i < 32; ++i) {
    bit_set_mask[i] = 1u << i;
    bit_clear_mask[i] = ~(1u << i);
  }

  // malloc's 16-byte alignment lets the per-block copy of the pattern run in wide moves.
  sieve_block_store = static_cast<uint32_t *>(std::calloc(SIEVE_ALLOC_WORDS, sizeof(uint32_t)));
  sieve_pattern = static_cast<uint32_t *>(std::calloc(SIEVE_ALLOC_WORDS, sizeof(uint32_t)));
  sieve_block = sieve_block_store;
  if (!sieve_block_store || !sieve_pattern) {
    std::printf("ERROR: can't allocate the CPU sieve's bit arrays (2 x %d bytes)\n",
                static_cast<int>(SIEVE_ALLOC_WORDS * sizeof(uint32_t)));
    std::exit(1);
  }

  fill_prime_table();
  fill_bit_position_table();
  sieve_position = SIEVE_SIZE;
}

void sieve_free() {
  sieve_set_threads(1);
  std::free(sieve_block_store);
  std::free(sieve_pattern);
  sieve_block = nullptr;
  sieve_block_store = nullptr;
  sieve_pattern = nullptr;
}
