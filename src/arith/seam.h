// The arithmetic seam: the one place that chooses the per-candidate arithmetic the kernels
// run and how the candidates of a block map to its threads. Every factoring kernel goes
// through candidate_tester below; nothing else in the kernels asks which backend it is on.
//
// Two forms, one contract. A form has
//   WIDTH                    the candidates it takes per call, its own choice;
//   operand                  the form's own representation of a candidate and a residue, with
//                            load(int96), to_int96(operand) and is_one(operand);
//   residues(p, f, r, n)     for n in 1 .. WIDTH candidates f[0 .. n-1] of one launch, each odd
//                            and inside the kernel's valid range, r[i] = 2^p.exponent mod f[i]
//                            exactly (fully reduced).
// The launch describes the exponent as the start power 2^e0 and the exp_bits_left low bits
// still to square through, with e0 = exponent >> exp_bits_left (make_start_power).
//  - gpu_form<F>: the Barrett forms of pow_mul32.h / pow_mul24.h on 32-bit words (PTX carry
//    chains on the device, their portable twins elsewhere), one candidate per thread. F names
//    the kernel's form (the table's form column); the form starts from the start power.
//  - cpu_form: the host's own form of cpu_form.h, the same for every kernel (exact for every
//    odd f below 2^96), WIDTH candidates per call as 128-bit integers, which it interleaves
//    and puts in vector lanes as the processor allows; it needs only the exponent itself.
// The cuda backend runs gpu_form. The host backend runs cpu_form, or with
// -DKAVRIN_HOST_ARITH=gpu the GPU's own forms one candidate per thread, so that the product's
// launch path is tested with the arithmetic the GPU runs.
//
// The launchers (kernel_launch.cpp) read the launch shape from here (ktab_block_threads,
// gs_block_threads), and on the cuda backend they are host code, which knows no thread
// built-ins: host code of the cuda build sees the forms and the launch shape, kernel code
// everything.
#pragma once

#include "gpu/assert.h"
#include "gpu/device.h"
#include "kernel_args/int_types.h"
#include "arith/pow_mul24.h"
#include "arith/pow_mul32.h"
#include "params.h"

#if defined(KAVRIN_BACKEND_CUDA)
#define KAVRIN_KERNELS_RUN_GPU_FORM 1
#if defined(__CUDACC__)
#define KAVRIN_KERNELS_DEVICE_CODE 1
#else
#define KAVRIN_KERNELS_DEVICE_CODE 0
#endif
#elif defined(KAVRIN_BACKEND_HOST)
#include <type_traits>

#include "arith/cpu_form.h"
#define KAVRIN_KERNELS_DEVICE_CODE 1
#if defined(KAVRIN_HOST_ARITH_GPU)
#define KAVRIN_KERNELS_RUN_GPU_FORM 1
#else
#define KAVRIN_KERNELS_RUN_GPU_FORM 0
#endif
#else
#error "no backend: build with KAVRIN_BACKEND_CUDA or KAVRIN_BACKEND_HOST defined"
#endif
#if KAVRIN_KERNELS_DEVICE_CODE
#include "arith/candidate.h"
#endif

namespace arith {

// The per-candidate arithmetic of a kernel (the table's form column).
enum class form_id {
  MUL24_71,  // 24-bit limbs, shift from the candidate's bit length, f < 2^72
  MUL32_75,  // 32-bit words, shift from the bit length, no correction
  MUL32_95,  // 32-bit words, shift from the bit length, 128-bit remainders
  BARRETT76, // fixed shift 63, no correction
  BARRETT77, // fixed shift 63, one correction
  BARRETT79, // fixed shift 63, full correction
  BARRETT87, // shift bit_min - 1, no correction
  BARRETT88, // as BARRETT87
  BARRETT92, // shift bit_min - 1, full correction
};

// What a launch tells every candidate's exponentiation. StartPower: int192, or int144 in
// 24-bit limbs for MUL24_71.
template <class StartPower> struct pow_args {
  unsigned int exponent;
  int exp_bits_left;
  StartPower start_power; // 2^(exponent >> exp_bits_left)
  int bit_min_minus_63;   // BARRETT87/88/92 only
};

// ---------------------------------------------------------------------------------------
// The GPU form.
template <form_id F> struct gpu_form {
  static constexpr unsigned int WIDTH = 1;

  // The candidates the form is exact for, as bit lengths (the table in pow_mul32.h and the
  // note of pow_mul24.h, upper limits rounded up), for a launch of bit_min_minus_63.
  KAVRIN_HD static int lowest_bits(int bit_min_minus_63) {
    if (F == form_id::BARRETT76 || F == form_id::BARRETT77 || F == form_id::BARRETT79) return 64;
    if (F == form_id::BARRETT87 || F == form_id::BARRETT88 || F == form_id::BARRETT92)
      return bit_min_minus_63 + 63;
    return 2;
  }
  KAVRIN_HD static int highest_bits(int bit_min_minus_63) {
    const int bit_min = bit_min_minus_63 + 63;
    switch (F) {
    case form_id::MUL24_71:
      return 72;
    case form_id::MUL32_75:
      return 88;
    case form_id::BARRETT76:
      return 78;
    case form_id::BARRETT77:
      return 79;
    case form_id::BARRETT79:
      return 80;
    case form_id::BARRETT87:
    case form_id::BARRETT88:
      return (bit_min + 91) / 2;
    case form_id::BARRETT92:
      return (bit_min + 95) / 2;
    default:
      return 96;
    }
  }

  // r = 2^exponent mod f, with the stated ranges checked in Debug builds.
  template <class StartPower>
  KAVRIN_HD static int96 residue(const pow_args<StartPower> &p, int96 f) {
    KAVRIN_ASSERT(p.exp_bits_left >= 0 && p.exp_bits_left < 32);
    KAVRIN_ASSERT((f.w0 & 1u) != 0u);
    KAVRIN_ASSERT(wide::bitlen96(f) >= lowest_bits(p.bit_min_minus_63) &&
                  wide::bitlen96(f) <= highest_bits(p.bit_min_minus_63));
    const int96 r = unchecked_residue(p, f);
    KAVRIN_ASSERT(!wide::ge96(r, f)); // fully reduced
    return r;
  }

  template <class StartPower>
  KAVRIN_HD static int96 unchecked_residue(const pow_args<StartPower> &p, int96 f) {
    using namespace modexp::gpu_form;
    const unsigned int e = p.exponent;
    const int n = p.exp_bits_left;
    if constexpr (F == form_id::MUL24_71) {
      return modexp::to96(pow_mod_71(e, modexp::to72(f), n, p.start_power));
    } else if constexpr (F == form_id::MUL32_75) {
      return pow_mod_75(e, f, n, p.start_power);
    } else if constexpr (F == form_id::MUL32_95) {
      return pow_mod_95(e, f, n, p.start_power);
    } else if constexpr (F == form_id::BARRETT76) {
      return pow_mod_barrett76(e, f, n, p.start_power);
    } else if constexpr (F == form_id::BARRETT77) {
      return pow_mod_barrett77(e, f, n, p.start_power);
    } else if constexpr (F == form_id::BARRETT79) {
      return pow_mod_barrett79(e, f, n, p.start_power);
    } else if constexpr (F == form_id::BARRETT87) {
      return pow_mod_barrett87(e, f, n, p.start_power, p.bit_min_minus_63);
    } else if constexpr (F == form_id::BARRETT88) {
      return pow_mod_barrett88(e, f, n, p.start_power, p.bit_min_minus_63);
    } else {
      static_assert(F == form_id::BARRETT92, "every form has its function");
      return pow_mod_barrett92(e, f, n, p.start_power, p.bit_min_minus_63);
    }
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
};

#if defined(KAVRIN_BACKEND_HOST)
// ---------------------------------------------------------------------------------------
// The CPU form (defined on every host build, so that tests hold it against GMP whichever
// form the kernels run).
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
};
#endif

// The form the kernels of form F run on this build.
#if KAVRIN_KERNELS_RUN_GPU_FORM
template <form_id F> using kernel_form = gpu_form<F>;
#else
template <form_id F> using kernel_form = cpu_form;
#endif

// The threads of a block of a CPU-sieve launch of a kernel of form F. A block owns
// THREADS_PER_BLOCK ktab entries (the class runs size their grids by it): a form that takes
// one candidate per call has a thread per entry, a batch form one thread that tests the
// entries WIDTH at a time. On the host every CUDA thread of a launch costs its turn on a
// fiber, a call and its own copies of the arguments, whether it tests or not.
template <form_id F>
inline constexpr unsigned int ktab_block_threads =
    kernel_form<F>::WIDTH == 1 ? THREADS_PER_BLOCK : 1u;

// The threads of a block of a GPU-sieve launch of a kernel of form F: THREADS_PER_BLOCK that
// share the collection of the slice's survivors (gs_collect.h) with a form that takes one
// candidate per call, one thread that collects them alone and tests them WIDTH at a time with
// a batch form. On the host the shared collection's barriers switch every fiber of the block
// three or four times per round, a cost the one thread has none of.
template <form_id F>
inline constexpr unsigned int gs_block_threads =
    kernel_form<F>::WIDTH == 1 ? THREADS_PER_BLOCK : 1u;

// ---------------------------------------------------------------------------------------
// The launch's candidates. KStart: int96, or int72 in 24-bit limbs for MUL24_71 (whose
// factors are reported in 24-bit limbs too).
template <class KStart, class StartPower> struct launch_args {
  unsigned int exponent;
  KStart k_start;
  pow_args<StartPower> pow;
  unsigned int *res;
};

#if KAVRIN_KERNELS_DEVICE_CODE
template <form_id F, class KStart, class StartPower> class candidate_tester {
public:
  using form = kernel_form<F>;
  static constexpr unsigned int WIDTH = form::WIDTH;

  KAVRIN_HD explicit candidate_tester(const launch_args<KStart, StartPower> &args) : args_(args) {}

  // CPU-sieve kernels, launched with KTAB_THREADS threads a block: the block's
  // THREADS_PER_BLOCK ktab entries, thread t testing the WIDTH entries from t * WIDTH on,
  // and again every KTAB_THREADS * WIDTH entries further up to the block's end (one entry
  // per thread on the GPU; with the CPU form the one thread tests 96, 96 and 64).
  static constexpr unsigned int KTAB_THREADS = ktab_block_threads<F>;
  static_assert(KTAB_THREADS >= 1u && (KTAB_THREADS - 1u) * WIDTH < THREADS_PER_BLOCK,
                "every thread of a CPU-sieve block has entries to test");
  __device__ __forceinline__ void ktab(const unsigned int *ktab) const {
    KAVRIN_ASSERT(blockDim.x == KTAB_THREADS);
    const unsigned int *entries = ktab + blockIdx.x * THREADS_PER_BLOCK;
#if !KAVRIN_KERNELS_RUN_GPU_FORM
    // The block's entries, which another core's copy wrote, asked for all at once: read one
    // after the other, each of their cache lines would stall the thread in turn.
    for (unsigned int i = 0; i < THREADS_PER_BLOCK; i += 64u / sizeof *entries)
      __builtin_prefetch(entries + i);
#endif
    if constexpr (KTAB_THREADS * WIDTH >= THREADS_PER_BLOCK) {
      ktab_batch(entries, threadIdx.x * WIDTH); // one batch per thread
    } else {
      for (unsigned int first = threadIdx.x * WIDTH; first < THREADS_PER_BLOCK;
           first += KTAB_THREADS * WIDTH)
        ktab_batch(entries, first);
    }
  }

  // GPU-sieve kernels, launched with GS_THREADS threads a block: entries 0 .. count - 1 of
  // the block's candidate list, in rounds of WIDTH entries per testing thread (the threads
  // whose index is a multiple of WIDTH: every thread on the GPU; the one thread of a block
  // with the CPU form, which tests them 96 at a time).
  static constexpr unsigned int GS_THREADS = gs_block_threads<F>;
  __device__ __forceinline__ void list(const unsigned int *list, unsigned int count) const {
    if (threadIdx.x % WIDTH != 0u) return;
    const unsigned int round = (blockDim.x + WIDTH - 1u) / WIDTH * WIDTH;
    for (unsigned int i = threadIdx.x; i < count; i += round)
      test(list + i, count - i < WIDTH ? count - i : WIDTH);
  }

  // One candidate in the calling thread.
  __device__ __forceinline__ void one(unsigned int offset) const {
    test(&offset, 1);
  }

private:
  static constexpr bool LIMBS24 = F == form_id::MUL24_71;

  // The entries of a block's ktab from `first` on, at most WIDTH of them.
  __device__ __forceinline__ void ktab_batch(const unsigned int *entries,
                                             unsigned int first) const {
    test(entries + first, THREADS_PER_BLOCK - first < WIDTH ? THREADS_PER_BLOCK - first : WIDTH);
  }

  // Candidates offsets[0 .. count - 1], count in 1 .. WIDTH.
#if !KAVRIN_KERNELS_RUN_GPU_FORM
  // The CPU form takes the candidates as 64- or 128-bit integers, f = (2 k_start p + 1) plus
  // 2p CLASS_MODULUS times the offset: one multiply each instead of the word-by-word k_of and
  // f_of, which cost a tenth of the powering.
  void test(const unsigned int *offsets, unsigned int count) const {
    KAVRIN_COST_MARK("cand-begin");
    KAVRIN_ASSERT(count >= 1u && count <= WIDTH);
    using u128 = typename form::operand;
    const unsigned long long two_p = 2ull * args_.exponent;
    const unsigned long long step = two_p * CLASS_MODULUS; // below 2^46
    const u128 f_first = form::load(k_of(0)) * two_p + 1u;
    // One pass over the offsets gives the one-limb factors (wrapped, and then unused, when
    // they are not) and bounds of the offsets without a compare: their and is at most the
    // least, their or at least the largest (and below twice it). The factors' bounds from
    // them are what the one-limb form plans its start and its reductions by: only their
    // sizes matter. Entry 0 before the loop: count >= 1, which GCC cannot see (it would warn
    // that the factors may be passed on unset).
    using u64 = typename form::operand64;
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
    if (f_high < form::ONE_LIMB) {
      u64 r[WIDTH];
      form::residues_in(args_.pow, f64, r, count, static_cast<u64>(f_low),
                        static_cast<u64>(f_high));
      for (unsigned int i = 0; i < count; ++i) {
        if (r[i] == 1u) report(form::to_int96(f64[i]));
      }
    } else {
      u128 f[WIDTH], r[WIDTH];
      f[0] = f_first + static_cast<u128>(step) * offsets[0];
      for (unsigned int i = 1; i < count; ++i)
        f[i] = f_first + static_cast<u128>(step) * offsets[i];
      form::residues_in(args_.pow, f, r, count, f_low, f_high);
      for (unsigned int i = 0; i < count; ++i) {
        if (form::is_one(r[i])) report(form::to_int96(f[i]));
      }
    }
    KAVRIN_COST_MARK("cand-end");
  }
#else
  __device__ __forceinline__ void test(const unsigned int *offsets, unsigned int count) const {
    KAVRIN_COST_MARK("cand-begin");
    KAVRIN_ASSERT(count >= 1u && count <= WIDTH);
    // Zeroed although every entry below count is written before it is read: GCC cannot see
    // that count >= 1 and warns that f[0] may be read uninitialised. The stores are dead and
    // vanish where count is known.
    typename form::operand f[WIDTH]{}, r[WIDTH]{};
    for (unsigned int i = 0; i < WIDTH; ++i) {
      if (i < count) f[i] = form::load(candidate::f_of(k_of(offsets[i]), args_.exponent));
    }
    form::residues(args_.pow, f, r, count);
    for (unsigned int i = 0; i < WIDTH; ++i) {
      if (i < count && form::is_one(r[i])) report(form::to_int96(f[i]));
    }
    KAVRIN_COST_MARK("cand-end");
  }
#endif

  __device__ __forceinline__ int96 k_of(unsigned int offset) const {
    if constexpr (LIMBS24) {
      return candidate::k_of72(args_.k_start, offset);
    } else {
      return candidate::k_of(args_.k_start, offset);
    }
  }

  __device__ __forceinline__ void report(int96 f) const {
    if constexpr (LIMBS24) {
      const int72 limbs = modexp::to72(f);
      candidate::store_factor(args_.res, limbs.w2, limbs.w1, limbs.w0);
    } else {
      candidate::store_factor(args_.res, f.w2, f.w1, f.w0);
    }
  }

  launch_args<KStart, StartPower> args_;
};
#endif // KAVRIN_KERNELS_DEVICE_CODE

} // namespace arith
