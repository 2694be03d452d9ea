// Per-grid work of the CPU sieve: sieve blocks of SIEVE_SIZE bits (or take them from the sieve
// threads) and read their survivors out as offsets until the grid's table is full. A partly
// read block is kept for the next call.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vector>

#include "sieve/block_filler.h"

using namespace cpu_sieve;

// The calling thread's filler, on k_init, the round it sieved last and the next block to take
// from it.
static block_filler main_filler;
static std::vector<uint32_t> main_round;
static int main_round_block = ROUND_BLOCKS;

namespace cpu_sieve {
void sieve_grid_start_class(int sieve_limit) {
  main_filler.start(k_init, sieve_limit, 0);
  main_round_block = ROUND_BLOCKS;
}
} // namespace cpu_sieve

// Opens the next block of the class as sieve_block, where it was sieved: by the sieve
// threads, or here.
static void sieve_new_block() {
  if (sieve_pool_active()) {
    sieve_block = sieve_pool_take_block();
    return;
  }
  if (main_round_block == ROUND_BLOCKS) {
    if (main_round.empty()) main_round.resize(ROUND_WORDS);
    main_filler.fill_round(main_round.data());
    main_round_block = 0;
  }
  sieve_block = main_round.data() + main_round_block * SIEVE_ALLOC_WORDS;
  ++main_round_block;
}

#if defined(__SSE2__)
// For every byte value its set bits' positions, padded with zeros to eight, as two vectors.
struct byte_bits_table {
  alignas(16) uint32_t bits[256][8];
  uint8_t count[256];
};

static constexpr byte_bits_table byte_bits = [] {
  byte_bits_table t{};
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (v & (1 << bit)) t.bits[v][n++] = static_cast<uint32_t>(bit);
    }
    t.count[v] = static_cast<uint8_t>(n);
  }
  return t;
}();

// The survivors of one word at bit offset `offset`: all eight slots of each byte written
// with two 16-byte stores (the spare ones overwritten by the next byte or left past n).
static inline void write_word(uint32_t word, uint32_t offset, int &n, uint32_t *out) {
  const __m128i base = _mm_set1_epi32(static_cast<int>(offset));
  const __m128i eight = _mm_set1_epi32(8);
  __m128i at = base;
  for (int b = 0; b < 4; ++b) {
    const unsigned v = (word >> (8 * b)) & 0xff;
    const __m128i *row = reinterpret_cast<const __m128i *>(byte_bits.bits[v]);
    __m128i *dst = reinterpret_cast<__m128i *>(out + n);
    _mm_storeu_si128(dst, _mm_add_epi32(_mm_load_si128(row), at));
    _mm_storeu_si128(dst + 1, _mm_add_epi32(_mm_load_si128(row + 1), at));
    n += byte_bits.count[v];
    at = _mm_add_epi32(at, eight);
  }
}
#else
// The survivors of one word at bit offset `offset`, a byte at a time through
// bit_position_table: four (or eight) slots written unconditionally.
static inline void write_word(uint32_t word, uint32_t offset, int &n, uint32_t *out) {
  for (int b = 0; b < 4; ++b) {
    const int32_t *slots = bit_position_table[(word >> (8 * b)) & 0xff];
    uint32_t *dst = out + n;
    const uint32_t at = offset + 8 * b;
    dst[0] = slots[0] + at;
    dst[1] = slots[1] + at;
    dst[2] = slots[2] + at;
    dst[3] = slots[3] + at;
    if (slots[8] > 4) {
      dst[4] = slots[4] + at;
      dst[5] = slots[5] + at;
      dst[6] = slots[6] + at;
      dst[7] = slots[7] + at;
    }
    n += slots[8];
  }
}
#endif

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

// Survivors of the current block from bit a on. Whole words go a byte at a time, writing up to
// eight slots unconditionally and advancing by the byte's count; at most 32 entries per word
// plus spare writes stay inside the table because the word path stops 33 entries short of
// count. The bit path does the rest exactly.
static bool scan_block(int32_t a, int32_t base, int count, int &n, uint32_t *out) {
  const int32_t aligned = (a + 31) & ~31;
  if (scan_bits(a, aligned < SIEVE_SIZE ? aligned : SIEVE_SIZE, base, count, n, out)) return true;

  // A local count and word pointer: the stores to out could otherwise change both.
  int m = n;
  const uint32_t *words = sieve_block;
  for (; a < 32 * SIEVE_WORDS && m < count - 33; a += 32)
    write_word(words[a >> 5], static_cast<uint32_t>(base + a), m, out);
  n = m;

  return scan_bits(a, SIEVE_SIZE, base, count, n, out);
}

void sieve_next_grid(int count, uint32_t *out,
                     int /*sieve_limit: the class's, kept by its filler*/) {
  class_started_early = false;
  int n = 0;
  // Offset of the current block's bit 0 from the bit this call resumed at.
  int32_t base = 0;
  if (sieve_position < SIEVE_SIZE) {
    base = -sieve_position;
    if (scan_block(sieve_position, base, count, n, out)) return;
    base += SIEVE_SIZE;
  }
  while (n < count) {
    sieve_new_block();
    if (scan_block(0, base, count, n, out)) return;
    base += SIEVE_SIZE;
  }
  sieve_position = SIEVE_SIZE;
}
