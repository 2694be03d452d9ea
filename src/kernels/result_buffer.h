// The result buffer of a factoring launch, the one definition of its layout for the kernels
// that write it and the host code that reads it (RESULT_WORDS words, params.h):
//   word 0          the number of factors the launch found, every one counted;
//   words 1 + 3n .. factor n, for n < RESULT_MAX_FACTORS: three limbs, most significant
//                   first, of the kernel's limb width (24 bits for the K72 rows of the
//                   kernel table, whose factors stay below 2^72; else 32). Later factors are
//                   only counted, so nothing past word 3 * RESULT_MAX_FACTORS is written.
// Host code reads a copy through result_buffer, with the limb width of the kernel's row
// (kernel_result_limb_bits); a kernel writes through result_buffer::writer of its row's width.
#pragma once

#include "gpu/device.h"
#include "kernel_args/int_types.h"
#include "params.h"

static_assert(1 + 3 * RESULT_MAX_FACTORS <= RESULT_WORDS, "stored factors fit the result buffer");

// A factor as the buffer holds it.
struct result_limbs {
  unsigned int hi, mid, lo;
};

// f in limbs of LimbBits (24 or 32) bits; with 24, f below 2^72.
template <int LimbBits> __host__ __device__ inline result_limbs result_limbs_of(int96 f) {
  static_assert(LimbBits == 24 || LimbBits == 32, "24- or 32-bit limbs");
  if constexpr (LimbBits == 24) {
    return result_limbs{((f.w1 >> 16) | (f.w2 << 16)) & 0xffffffu,
                        ((f.w0 >> 24) | (f.w1 << 8)) & 0xffffffu, f.w0 & 0xffffffu};
  } else {
    return result_limbs{f.w2, f.w1, f.w0};
  }
}

class result_buffer {
public:
  // The host's copy of a buffer that a kernel of limb width limb_bits wrote.
  result_buffer(const unsigned int *words, int limb_bits) : words_(words), limb_bits_(limb_bits) {}

  // The factors found, and those of them that were stored.
  unsigned int count() const { return words_[0]; }
  unsigned int stored() const {
    return count() < RESULT_MAX_FACTORS ? count() : static_cast<unsigned int>(RESULT_MAX_FACTORS);
  }

  // Stored factor n (n < stored()) as the buffer holds it, and as a wide integer.
  result_limbs limbs(unsigned int n) const {
    return result_limbs{words_[1 + 3 * n], words_[2 + 3 * n], words_[3 + 3 * n]};
  }
  int96 factor(unsigned int n) const {
    const result_limbs l = limbs(n);
    if (limb_bits_ == 24)
      return int96{l.lo + (l.mid << 24), (l.mid >> 8) + (l.hi << 16), l.hi >> 16};
    return int96{l.lo, l.mid, l.hi};
  }

  // f as this buffer's kernel stores it.
  result_limbs limbs_of(int96 f) const {
    return limb_bits_ == 24 ? result_limbs_of<24>(f) : result_limbs_of<32>(f);
  }

  // Flips bits `mask` of the lowest limb of factor n stored in `words` (an injected false
  // factor).
  static void flip_low_limb(unsigned int *words, unsigned int n, unsigned int mask) {
    words[3 + 3 * n] ^= mask;
  }

  // The kernels' writer for limbs of LimbBits, what the arithmetic reports factors through
  // (arith/seam.h): atomically takes the next slot from word 0 and, while fewer than
  // RESULT_MAX_FACTORS were stored, writes the limbs. Word is unsigned int; a template, so
  // that host code, which has no atomics, can include this header.
  template <int LimbBits> struct writer {
    template <class Word> __device__ __forceinline__ static void store(Word *words, int96 f) {
      const result_limbs l = result_limbs_of<LimbBits>(f);
      const unsigned int n = atomicAdd(&words[0], 1u);
      if (n < RESULT_MAX_FACTORS) {
        words[1 + 3 * n] = l.hi;
        words[2 + 3 * n] = l.mid;
        words[3 + 3 * n] = l.lo;
      }
    }
  };

private:
  const unsigned int *words_;
  int limb_bits_;
};
