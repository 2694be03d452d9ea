// The host's own check of a factor: f divides M(p) = 2^p - 1 exactly when 2^p mod f = 1. It
// uses plain shift-and-add arithmetic on 128-bit integers, nothing of the kernels'
// arithmetic, so that a GPU that computes wrongly (overclocked, overheating, failing memory)
// cannot confirm its own false factor. The class runs check every factor a kernel reports
// (below 2^96) with it, the checkpoint reader every factor a checkpoint lists (decimal text,
// up to 38 digits).
#pragma once

namespace factor_check {

typedef unsigned __int128 u128;

// The factors the check accepts lie below this: sums of two residues then stay below 2^128.
inline constexpr u128 LIMIT = static_cast<u128>(1) << 127;

} // namespace factor_check

// Whether f divides M(exponent): false for f < 2 (1 divides everything but is no factor) and
// for every f at or above factor_check::LIMIT.
bool divides_mersenne(unsigned int exponent, factor_check::u128 f);

// The same for f = words[2] * 2^64 + words[1] * 2^32 + words[0], f < 2^96.
bool divides_mersenne(unsigned int exponent, const unsigned int words[3]);
