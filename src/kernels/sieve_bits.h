// The GPU sieve's bit array as the "_gs" kernels read it and the sieve writes it. This is
// the one definition of the survivor representation:
//   bit j of the array (j counted from the launch's k_start) is bit j % 32 of the 32-bit
//   word j / 32, least significant bit first; a set bit (1) marks a surviving candidate
//   k = k_start + j * CLASS_MODULUS, a clear bit (0) one the sieve removed.
// A slice of a thread block starts at a multiple of 32 bits (block_bits is a multiple of
// 1024), so a block reads whole words.
#pragma once

#define SIEVE_BITS_PER_WORD 32u

// Shared memory of a "_gs" kernel block beside its dynamic candidate list: the survivor
// collection's static table of counts and the room the compiler and runtime keep for
// themselves. The class run requires this plus the dynamic list of each block.
#define GPU_SIEVE_RESERVED_SHARED_BYTES 1024u

// Word index and bit mask of candidate bit j.
inline constexpr unsigned int sieve_bit_word(unsigned int j) {
  return j / SIEVE_BITS_PER_WORD;
}
inline constexpr unsigned int sieve_bit_mask(unsigned int j) {
  return 1u << (j % SIEVE_BITS_PER_WORD);
}
