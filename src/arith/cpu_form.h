// The CPU form of the per-candidate arithmetic: 2^E mod f for a batch of candidates, exact
// for every odd f in [3, 2^96), as the host backend runs it in place of the GPU's Barrett
// form. Its cost follows the factor: a batch whose factors are all below 2^62 takes one
// 64-bit limb (cpu_form_scalar.h), larger ones two limbs, as 52-bit limbs in AVX2 vector
// lanes (cpu_form_avx2.cpp) on processors that have AVX2 and FMA, else as one 128-bit
// integer. The variant is chosen once at run time from the processor's features.
#pragma once

#include "kernel_args/int_types.h"

// Vectors of four candidates the AVX2 form interleaves (measured best on Zen 3: fewer leave
// the chain of a squaring exposed, more spill to memory).
#define AVX2_VECTORS 6

namespace cpu_form {

typedef unsigned __int128 u128;
typedef unsigned long long u64;

inline u128 to128(int96 a) {
  return static_cast<u128>(a.w2) << 64 | static_cast<u128>(a.w1) << 32 | a.w0;
}
inline int96 from128(u128 a) {
  return int96{static_cast<unsigned int>(a), static_cast<unsigned int>(a >> 32),
               static_cast<unsigned int>(a >> 64)};
}

enum class variant { scalar, avx2 };

// The fastest variant this processor runs.
variant best_variant();
// The variant in use: best_variant(), or the one named by the environment setting
// KAVRIN_CPU_FORM ("scalar" or "avx2"; tests and benchmarks run each) when this processor
// runs it.
variant active_variant();
// Switches the variant (for tests and benchmarks); false, and no change, when this
// processor cannot run it.
bool use_variant(variant v);
const char *variant_name(variant v);

// out[i] = 2^E mod f[i], i < count, for odd f[i] in [3, 2^96). out may alias f.
void pow2_mod_batch(u64 E, const u128 *f, u128 *out, unsigned int count);

// Factors below it fit one 64-bit limb: pow2_mod_batch64 takes them as such.
inline constexpr u64 ONE_LIMB_LIMIT = 1ull << 62;
// out[i] = 2^E mod f[i], i < count, for odd f[i] in [3, ONE_LIMB_LIMIT): the one-limb form of
// pow2_mod_batch without the 128-bit operands. out may alias f.
void pow2_mod_batch64(u64 E, const u64 *f, u64 *out, unsigned int count);
// The same for factors known to lie in [f_low, f_high] (f_high < ONE_LIMB_LIMIT): the bounds
// plan the batch in place of a pass over it. The closer they are, the faster.
void pow2_mod_range64(u64 E, const u64 *f, u64 *out, unsigned int count, u64 f_low, u64 f_high);
// pow2_mod_batch for factors known to lie in [f_low, f_high], f_high < 2^96: the size
// dispatch and the start's plan by the bounds, without a pass over the batch.
void pow2_mod_range(u64 E, const u128 *f, u128 *out, unsigned int count, u128 f_low, u128 f_high);

// The AVX2 form itself (cpu_form_avx2.cpp), for f below 2^96; only callable when
// avx2_supported().
bool avx2_supported();
void pow2_mod_avx2(u64 E, const u128 *f, u128 *out, unsigned int count);
// The same for factors of t_min bits or more.
void pow2_mod_avx2_from(u64 E, const u128 *f, u128 *out, unsigned int count, int t_min);

} // namespace cpu_form
