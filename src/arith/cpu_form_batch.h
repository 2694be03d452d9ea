// The CPU form as the kernels call it (cpu_form.h has the arithmetic): the host's own
// Montgomery powering, the same for every kernel, exact for every odd f below 2^96, WIDTH
// candidates per call as 128-bit integers (64-bit ones below the one-limb limit), which it
// interleaves and puts in vector lanes as the processor allows; it needs only the exponent
// itself, not the start power. seam.h has the contract and chooses it on the host backend;
// tests hold it against GMP on every host build, whichever form the kernels run.
#pragma once

#include <type_traits>

#include "arith/candidate.h"
#include "arith/cpu_form.h"
#include "arith/launch_args.h"
#include "gpu/assert.h"
#include "params.h"

namespace arith {

struct cpu_form {
  // A multiple of the variants' groups (8 candidates of one limb, 6 vectors of 4 in AVX2).
  static constexpr unsigned int WIDTH = 96;

  using operand = ::cpu_form::u128; // the batch function of cpu_form.h (namespace ::cpu_form)
  static operand load(int96 f) { return ::cpu_form::to128(f); }
  static int96 to_int96(operand v) { return ::cpu_form::from128(v); }
  static bool is_one(operand v) { return v == 1u; }

  template <class StartPower>
  static void residues(const pow_args<StartPower> &p, const operand *f, operand *r,
                       unsigned int count) {
    KAVRIN_ASSERT(p.exp_bits_left >= 0 && p.exp_bits_left < 32);
    KAVRIN_ASSERT(count <= WIDTH);
    for (unsigned int i = 0; i < count; ++i)
      KAVRIN_ASSERT((f[i] & 1u) != 0u && f[i] >= 3u && f[i] >> 96 == 0u);
    ::cpu_form::pow2_mod_batch(p.exponent, f, r, count);
    for (unsigned int i = 0; i < count; ++i)
      KAVRIN_ASSERT(r[i] < f[i]); // fully reduced
  }

  // Candidates as 64-bit integers, for the one-limb form (f_high below ONE_LIMB).
  using operand64 = ::cpu_form::u64;
  static constexpr ::cpu_form::u64 ONE_LIMB = ::cpu_form::ONE_LIMB_LIMIT;

  // The same for candidates known to lie in [f_low, f_high]: the form's size dispatch and
  // plan by the bounds, without passes over the candidates. As operand64 they go to the
  // one-limb form without the 128-bit operands.
  template <class StartPower, class T>
  static void residues_in(const pow_args<StartPower> &p, const T *f, T *r, unsigned int count,
                          T f_low, T f_high) {
    constexpr bool one_limb = std::is_same_v<T, operand64>;
    static_assert(one_limb || std::is_same_v<T, operand>, "a candidate is an operand");
    KAVRIN_ASSERT(p.exp_bits_left >= 0 && p.exp_bits_left < 32);
    KAVRIN_ASSERT(count <= WIDTH);
    if constexpr (one_limb) {
      KAVRIN_ASSERT(f_high < ONE_LIMB);
    } else {
      KAVRIN_ASSERT(f_high >> 96 == 0u);
    }
    for (unsigned int i = 0; i < count; ++i)
      KAVRIN_ASSERT((f[i] & 1u) != 0u && f[i] >= 3u && f[i] >= f_low && f[i] <= f_high);
    if constexpr (one_limb) {
      ::cpu_form::pow2_mod_range64(p.exponent, f, r, count, f_low, f_high);
    } else {
      ::cpu_form::pow2_mod_range(p.exponent, f, r, count, f_low, f_high);
    }
    for (unsigned int i = 0; i < count; ++i)
      KAVRIN_ASSERT(r[i] < f[i]);
  }

  // A CPU-sieve block's THREADS_PER_BLOCK entries, which another core's copy wrote, asked
  // for all at once before they are tested: read one after the other, each of their cache
  // lines would stall the thread in turn.
  static void prefetch_block(const unsigned int *entries) {
    for (unsigned int i = 0; i < THREADS_PER_BLOCK; i += 64u / sizeof *entries)
      __builtin_prefetch(entries + i);
  }

  // The kernels' test of candidates offsets[0 .. count - 1] (count 1 .. WIDTH) of a launch,
  // each reported through Sink::store(res, f) when 2^exponent mod f is 1. The candidates go
  // to the form as 64- or 128-bit integers, f = (2 k_start p + 1) plus 2p ClassModulus times
  // the offset: one multiply each instead of the word-by-word k_of and f_of, which cost a
  // tenth of the powering.
  template <unsigned int ClassModulus, class Sink, class KStart, class StartPower>
  static void test(const launch_args<KStart, StartPower> &args, const unsigned int *offsets,
                   unsigned int count) {
    KAVRIN_COST_MARK("cand-begin");
    KAVRIN_ASSERT(count >= 1u && count <= WIDTH);
    using u128 = operand;
    const unsigned long long two_p = 2ull * args.exponent;
    const unsigned long long step = two_p * ClassModulus; // below 2^46
    const u128 f_first = load(k_first(args.k_start)) * two_p + 1u;
    // One pass over the offsets gives the one-limb factors (wrapped, and then unused, when
    // they are not) and bounds of the offsets without a compare: their and is at most the
    // least, their or at least the largest (and below twice it). The factors' bounds from
    // them are what the one-limb form plans its start and its reductions by: only their
    // sizes matter. Entry 0 before the loop: count >= 1, which GCC cannot see (it would warn
    // that the factors may be passed on unset).
    using u64 = operand64;
    const u64 f0 = static_cast<u64>(f_first);
    u64 f64[WIDTH];
    unsigned int all = offsets[0], any = offsets[0];
    f64[0] = f0 + step * offsets[0];
    for (unsigned int i = 1; i < count; ++i) {
      const unsigned int o = offsets[i];
      all &= o;
      any |= o;
      f64[i] = f0 + step * o;
    }
    const u128 f_low = f_first + static_cast<u128>(step) * all;
    const u128 f_high = f_first + static_cast<u128>(step) * any;
    if (f_high < ONE_LIMB) {
      u64 r[WIDTH];
      residues_in(args.pow, f64, r, count, static_cast<u64>(f_low), static_cast<u64>(f_high));
      for (unsigned int i = 0; i < count; ++i) {
        if (r[i] == 1u) Sink::store(args.res, to_int96(f64[i]));
      }
    } else {
      u128 f[WIDTH], r[WIDTH];
      f[0] = f_first + static_cast<u128>(step) * offsets[0];
      for (unsigned int i = 1; i < count; ++i)
        f[i] = f_first + static_cast<u128>(step) * offsets[i];
      residues_in(args.pow, f, r, count, f_low, f_high);
      for (unsigned int i = 0; i < count; ++i) {
        if (is_one(r[i])) Sink::store(args.res, to_int96(f[i]));
      }
    }
    KAVRIN_COST_MARK("cand-end");
  }

private:
  // k_start as 96-bit words (a K72 launch gives it in 24-bit limbs).
  static int96 k_first(int72 k_start) { return candidate::k_of72(k_start, 0u, 0u); }
  static int96 k_first(int96 k_start) { return k_start; }
};

} // namespace arith
