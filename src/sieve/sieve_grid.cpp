// Per-grid work of the CPU sieve: sieve blocks of SIEVE_SIZE bits and read their survivors
// out as offsets until the grid's table is full. A partly read block is kept for the next
// call. The inner loops use 32-bit arithmetic only.
#include <cstring>

#include "sieve/sieve_state.h"

using namespace cpu_sieve;

// Small primes (up to index SIEVE_SPLIT) hit several bits of every word. Bit positions
// d + t*p for t = 0 ... 31 cover all 32 bit offsets, and 32*p bits later the same offset
// recurs p words further on, so each start position clears one fixed mask with a word stride
// of p. The last pre-sieved prime is sieved once more; that costs little and keeps the loop
// bounds of both builds alike.
static void sieve_small_primes(uint32_t *block, int32_t *first) {
  for (int i = SIEVE_CLASS_PRIMES + 3; i < SIEVE_SPLIT; ++i) {
    const int32_t p = sieve_list[i];
    const int32_t d = first[i];
    for (int t = 0; t < 32; ++t) {
      const int32_t pos = d + t * p;
      const uint32_t mask = bit_clear_mask[pos & 31];
      int32_t w = pos >> 5;
      for (; w < SIEVE_WORDS; w += p)
        block[w] &= mask;
      // The partial last word holds SIEVE_TAIL_BITS valid bits.
      if (w == SIEVE_WORDS && (pos & 31) < SIEVE_TAIL_BITS) block[w] &= mask;
    }
    int32_t next = (d - SIEVE_SIZE) % p;
    if (next < 0) next += p;
    first[i] = next;
  }
}

// Larger primes, bit by bit. Primes above SIEVE_SIZE often miss a block entirely and only
// move their position on.
static void sieve_large_primes(uint32_t *block, int32_t *first, int sieve_limit) {
  for (int i = SIEVE_SPLIT; i < sieve_limit; ++i) {
    const int32_t p = sieve_list[i];
    int32_t d = first[i];
    for (; d < SIEVE_SIZE; d += p)
      block[d >> 5] &= bit_clear_mask[d & 31];
    first[i] = d - SIEVE_SIZE;
  }
}

namespace cpu_sieve {
void sieve_fill_block(uint32_t *block, int32_t *first, int sieve_limit) {
  std::memcpy(block, sieve_pattern, SIEVE_BYTES);
  sieve_small_primes(block, first);
  sieve_large_primes(block, first, sieve_limit);
}
} // namespace cpu_sieve

static void sieve_new_block(int sieve_limit) {
  sieve_fill_block(sieve_block, k_init, sieve_limit);
}

// Writes the survivors among bits a ... end-1, each as base + bit. Returns true when the table
// became full; sieve_position then points behind the last bit written.
static bool scan_bits(int32_t &a, int32_t end, int32_t base, int count, int &n, uint32_t *out) {
  for (; a < end; ++a) {
    if (sieve_block[a >> 5] & bit_set_mask[a & 31]) {
      out[n++] = static_cast<uint32_t>(base + a);
      if (n == count) {
        sieve_position = a + 1;
        return true;
      }
    }
  }
  return false;
}

// Survivors of the current block from bit a on. Whole words go a byte at a time through
// bit_position_table, writing four (or eight) slots unconditionally and advancing by the
// byte's count; at most 32 entries per word plus spare writes stay inside the table because
// the word path stops 33 entries short of count. The bit path does the rest exactly.
static bool scan_block(int32_t a, int32_t base, int count, int &n, uint32_t *out) {
  const int32_t aligned = (a + 31) & ~31;
  if (scan_bits(a, aligned < SIEVE_SIZE ? aligned : SIEVE_SIZE, base, count, n, out)) return true;

  for (; a < 32 * SIEVE_WORDS && n < count - 33; a += 32) {
    const uint32_t word = sieve_block[a >> 5];
    for (int b = 0; b < 4; ++b) {
      const int32_t *slots = bit_position_table[(word >> (8 * b)) & 0xff];
      const uint32_t offset = static_cast<uint32_t>(base + a + 8 * b);
      uint32_t *dst = out + n;
      dst[0] = slots[0] + offset;
      dst[1] = slots[1] + offset;
      dst[2] = slots[2] + offset;
      dst[3] = slots[3] + offset;
      if (slots[8] > 4) {
        dst[4] = slots[4] + offset;
        dst[5] = slots[5] + offset;
        dst[6] = slots[6] + offset;
        dst[7] = slots[7] + offset;
      }
      n += slots[8];
    }
  }

  return scan_bits(a, SIEVE_SIZE, base, count, n, out);
}

void sieve_next_grid(int count, uint32_t *out, int sieve_limit) {
  class_started_early = false;
  if (sieve_pool_active()) {
    sieve_pool_next_grid(count, out);
    return;
  }
  int n = 0;
  // Offset of the current block's bit 0 from the bit this call resumed at.
  int32_t base = 0;
  if (sieve_position < SIEVE_SIZE) {
    base = -sieve_position;
    if (scan_block(sieve_position, base, count, n, out)) return;
    base += SIEVE_SIZE;
  }
  while (n < count) {
    sieve_new_block(sieve_limit);
    if (scan_block(0, base, count, n, out)) return;
    base += SIEVE_SIZE;
  }
  sieve_position = SIEVE_SIZE;
}
