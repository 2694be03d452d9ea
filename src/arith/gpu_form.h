// The GPU form of the per-candidate arithmetic: Barrett reduction on 32-bit words
// (pow_mul32.h; 24-bit limbs for MUL24_71, pow_mul24.h), one candidate per thread, starting
// from the start power the host packs. This is what the cuda backend runs, and the host
// backend where seam.h chooses it (over the portable twins of the primitives).
//
// A form is a type of namespace arith::forms, named by the kernel table's form column: its
// exponentiation and the candidates it is exact for. gpu_form<F> is the seam's view of it
// (seam.h), and test() the kernels' test of their candidates with it. Adding a form is a
// type here beside its arithmetic, and rows of the kernel table that name it.
#pragma once

#include "arith/candidate.h"
#include "arith/launch_args.h"
#include "arith/pow_mul24.h"
#include "arith/pow_mul32.h"
#include "gpu/assert.h"

namespace arith {

// The forms. Each has
//   pow(p, f)              2^p.exponent mod f, fully reduced, for f inside its range;
//   lowest_bits(b), highest_bits(b)
//                          that range as bit lengths (the table in pow_mul32.h and the note of
//                          pow_mul24.h, upper limits rounded up), for a launch of
//                          bit_min_minus_63 = b.
namespace forms {

// 24-bit limbs, shift from the candidate's bit length, f < 2^72.
struct MUL24_71 {
  KAVRIN_HD static int lowest_bits(int) { return 2; }
  KAVRIN_HD static int highest_bits(int) { return 72; }
  KAVRIN_HD static int96 pow(const pow_args<int144> &p, int96 f) {
    return modexp::to96(
        modexp::gpu_form::pow_mod_71(p.exponent, modexp::to72(f), p.exp_bits_left, p.start_power));
  }
};

// 32-bit words, shift from the bit length, no correction.
struct MUL32_75 {
  KAVRIN_HD static int lowest_bits(int) { return 2; }
  KAVRIN_HD static int highest_bits(int) { return 88; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_75(p.exponent, f, p.exp_bits_left, p.start_power);
  }
};

// 32-bit words, shift from the bit length, 128-bit remainders.
struct MUL32_95 {
  KAVRIN_HD static int lowest_bits(int) { return 2; }
  KAVRIN_HD static int highest_bits(int) { return 96; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_95(p.exponent, f, p.exp_bits_left, p.start_power);
  }
};

// Fixed shift 63, no correction.
struct BARRETT76 {
  KAVRIN_HD static int lowest_bits(int) { return 64; }
  KAVRIN_HD static int highest_bits(int) { return 78; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_barrett76(p.exponent, f, p.exp_bits_left, p.start_power);
  }
};

// Fixed shift 63, one correction.
struct BARRETT77 {
  KAVRIN_HD static int lowest_bits(int) { return 64; }
  KAVRIN_HD static int highest_bits(int) { return 79; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_barrett77(p.exponent, f, p.exp_bits_left, p.start_power);
  }
};

// Fixed shift 63, full correction.
struct BARRETT79 {
  KAVRIN_HD static int lowest_bits(int) { return 64; }
  KAVRIN_HD static int highest_bits(int) { return 80; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_barrett79(p.exponent, f, p.exp_bits_left, p.start_power);
  }
};

// Shift bit_min - 1, no correction.
struct BARRETT87 {
  KAVRIN_HD static int lowest_bits(int b) { return b + 63; }
  KAVRIN_HD static int highest_bits(int b) { return (b + 63 + 91) / 2; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_barrett87(p.exponent, f, p.exp_bits_left, p.start_power,
                                               p.bit_min_minus_63);
  }
};

// As BARRETT87.
struct BARRETT88 {
  KAVRIN_HD static int lowest_bits(int b) { return b + 63; }
  KAVRIN_HD static int highest_bits(int b) { return (b + 63 + 91) / 2; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_barrett88(p.exponent, f, p.exp_bits_left, p.start_power,
                                               p.bit_min_minus_63);
  }
};

// Shift bit_min - 1, full correction.
struct BARRETT92 {
  KAVRIN_HD static int lowest_bits(int b) { return b + 63; }
  KAVRIN_HD static int highest_bits(int b) { return (b + 63 + 95) / 2; }
  KAVRIN_HD static int96 pow(const pow_args<int192> &p, int96 f) {
    return modexp::gpu_form::pow_mod_barrett92(p.exponent, f, p.exp_bits_left, p.start_power,
                                               p.bit_min_minus_63);
  }
};

} // namespace forms

// The seam's view of form F (seam.h has the contract): one candidate per call, as int96.
template <class F> struct gpu_form {
  static constexpr unsigned int WIDTH = 1;

  // r = 2^exponent mod f, with the stated ranges checked in Debug builds.
  template <class StartPower>
  KAVRIN_HD static int96 residue(const pow_args<StartPower> &p, int96 f) {
    KAVRIN_ASSERT(p.exp_bits_left >= 0 && p.exp_bits_left < 32);
    KAVRIN_ASSERT((f.w0 & 1u) != 0u);
    KAVRIN_ASSERT(wide::bitlen96(f) >= F::lowest_bits(p.bit_min_minus_63) &&
                  wide::bitlen96(f) <= F::highest_bits(p.bit_min_minus_63));
    const int96 r = F::pow(p, f);
    KAVRIN_ASSERT(!wide::ge96(r, f)); // fully reduced
    return r;
  }

  using operand = int96;
  KAVRIN_HD static operand load(int96 f) { return f; }
  KAVRIN_HD static int96 to_int96(operand v) { return v; }
  KAVRIN_HD static bool is_one(operand v) { return wide::is_one96(v); }

  template <class StartPower>
  KAVRIN_HD static void residues(const pow_args<StartPower> &p, const operand *f, operand *r,
                                 unsigned int) {
    r[0] = residue(p, f[0]);
  }

  // A CPU-sieve block's entries before they are tested: nothing to do on a GPU, whose threads
  // each read their own.
  __device__ __forceinline__ static void prefetch_block(const unsigned int *) {}

  // The kernels' test of candidates offsets[0 .. count - 1] (count 1 .. WIDTH) of a launch:
  // each formed word by word from k_start, and reported through Sink::store(res, f) when
  // 2^exponent mod f is 1. ClassModulus spaces the offsets; a K72 launch (int72 k_start)
  // gives k_start in 24-bit limbs.
  template <unsigned int ClassModulus, class Sink, class KStart, class StartPower>
  __device__ __forceinline__ static void test(const launch_args<KStart, StartPower> &args,
                                              const unsigned int *offsets, unsigned int count) {
    KAVRIN_COST_MARK("cand-begin");
    KAVRIN_ASSERT(count >= 1u && count <= WIDTH);
    // Zeroed although every entry below count is written before it is read: GCC cannot see
    // that count >= 1 and warns that f[0] may be read uninitialised. The stores are dead and
    // vanish where count is known.
    operand f[WIDTH]{}, r[WIDTH]{};
    for (unsigned int i = 0; i < WIDTH; ++i) {
      if (i < count)
        f[i] = load(candidate::f_of(k_of<ClassModulus>(args.k_start, offsets[i]), args.exponent));
    }
    residues(args.pow, f, r, count);
    for (unsigned int i = 0; i < WIDTH; ++i) {
      if (i < count && is_one(r[i])) Sink::store(args.res, to_int96(f[i]));
    }
    KAVRIN_COST_MARK("cand-end");
  }

private:
  template <unsigned int ClassModulus>
  __device__ __forceinline__ static int96 k_of(int72 k_start, unsigned int offset) {
    return candidate::k_of72(k_start, offset, ClassModulus);
  }
  template <unsigned int ClassModulus>
  __device__ __forceinline__ static int96 k_of(int96 k_start, unsigned int offset) {
    return candidate::k_of(k_start, offset, ClassModulus);
  }
};

} // namespace arith
