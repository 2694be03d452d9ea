// The kernel table: one row per factoring kernel, and everything that is known about a kernel
// by its id is derived from it here and in kernels.h (the declarations), kernel_define.h (the
// definitions) and kernel_launch.cpp (the launchers). Adding a kernel is one row here and one
// .cu file that defines the kernels of its arithmetic form (see kernel_define.h); a new
// form is also its type in arith/gpu_form.h.
// Header-only and free of CUDA, so that reporting, selection, the self-test, tests and
// benchmarks read the table without linking the kernels.
#pragma once

// KAVRIN_KERNEL_TABLE(ROW) calls ROW once per kernel, in id order, with:
//   id            1, 2, ...: what the factoring driver selects by, the self-test iterates over
//   enumerator    the kernel_id constant
//   name          the display name of "Using GPU kernel" and of result lines (at most 18
//                 characters, so it fits mystuff.kernel_name)
//   entry         the __global__ function
//   sieve         CPU: THREADS_PER_BLOCK ktab offsets a block; GPU: a slice of the GPU sieve's
//                 bit array
//   args          the arguments after the sieve's: K72 (k_start int72, start power int144, in
//                 24-bit limbs), K96 (int96, int192), K96_BITMIN (K96 and bit_min_minus_63)
//   form          the per-candidate arithmetic, a type of arith::forms (arith/gpu_form.h)
//   limit         the bit level up to which the kernel's arithmetic is exact
//   lowest_bit_min, one_bit_level
//                 the further conditions on a range bit_min .. stage_bit_max: bit_min at
//                 least lowest_bit_min, and stage_bit_max - bit_min = 1 where one_bit_level
//   rank_cc1, rank_other
//                 automatic selection among the kernels that fit: the lowest rank wins, on
//                 compute capability 1.x and on the others; 0: never chosen automatically
//   selftest_order
//                 the position in which the self-test runs the usable kernels of a case
//   threads, min_blocks
//                 __launch_bounds__: threads per block, resident blocks per multiprocessor.
//                 A CPU-sieve launch has as many threads a block as the arithmetic seam maps
//                 its THREADS_PER_BLOCK offsets to (all of them on a GPU, one with the host's
//                 batch form), and a GPU-sieve launch as many as it gives a slice (the same).
//                 The GPU-sieve kernels ask for 4 blocks of 256 (at most 64 registers: the
//                 whole of sm_75, two thirds of sm_86/89/120 at least), which their default
//                 shared memory allows; the CPU-sieve kernels need far fewer registers than
//                 2 blocks allow and are resident in full anyway (scripts/kernel-cost.sh).
// clang-format off
#define KAVRIN_KERNEL_TABLE(ROW)                                                                                                              \
  /*  id  enumerator                 name                  entry                sieve args        form       limit low one  cc1 other st threads blocks */  \
  ROW( 1, KERNEL_71BIT_MUL24,        "71bit_mul24",        kavrin_71,           CPU, K72,        MUL24_71,  71,  0, false, 3, 0,  3, 256, 2)               \
  ROW( 2, KERNEL_75BIT_MUL32,        "75bit_mul32",        kavrin_75,           CPU, K96,        MUL32_75,  75,  0, false, 8, 7,  4, 256, 2)               \
  ROW( 3, KERNEL_95BIT_MUL32,        "95bit_mul32",        kavrin_95,           CPU, K96,        MUL32_95,  95,  0, false, 9, 8,  5, 256, 2)               \
  ROW( 4, KERNEL_BARRETT76_MUL32,    "barrett76_mul32",    kavrin_barrett76,    CPU, K96,        BARRETT76, 76, 64, false, 1, 1, 12, 256, 2)               \
  ROW( 5, KERNEL_BARRETT77_MUL32,    "barrett77_mul32",    kavrin_barrett77,    CPU, K96,        BARRETT77, 77, 64, false, 2, 4, 13, 256, 2)               \
  ROW( 6, KERNEL_BARRETT79_MUL32,    "barrett79_mul32",    kavrin_barrett79,    CPU, K96,        BARRETT79, 79, 64, false, 6, 5, 14, 256, 2)               \
  ROW( 7, KERNEL_BARRETT87_MUL32,    "barrett87_mul32",    kavrin_barrett87,    CPU, K96_BITMIN, BARRETT87, 87, 65, true,  4, 2, 15, 256, 2)               \
  ROW( 8, KERNEL_BARRETT88_MUL32,    "barrett88_mul32",    kavrin_barrett88,    CPU, K96_BITMIN, BARRETT88, 88, 65, true,  5, 3, 16, 256, 2)               \
  ROW( 9, KERNEL_BARRETT92_MUL32,    "barrett92_mul32",    kavrin_barrett92,    CPU, K96_BITMIN, BARRETT92, 92, 65, true,  7, 6, 17, 256, 2)               \
  ROW(10, KERNEL_75BIT_MUL32_GS,     "75bit_mul32_gs",     kavrin_75_gs,        GPU, K96,        MUL32_75,  75,  0, false, 8, 7,  1, 256, 4)               \
  ROW(11, KERNEL_95BIT_MUL32_GS,     "95bit_mul32_gs",     kavrin_95_gs,        GPU, K96,        MUL32_95,  95,  0, false, 9, 8,  2, 256, 4)               \
  ROW(12, KERNEL_BARRETT76_MUL32_GS, "barrett76_mul32_gs", kavrin_barrett76_gs, GPU, K96,        BARRETT76, 76, 64, false, 1, 1,  6, 256, 4)               \
  ROW(13, KERNEL_BARRETT77_MUL32_GS, "barrett77_mul32_gs", kavrin_barrett77_gs, GPU, K96,        BARRETT77, 77, 64, false, 2, 4,  7, 256, 4)               \
  ROW(14, KERNEL_BARRETT79_MUL32_GS, "barrett79_mul32_gs", kavrin_barrett79_gs, GPU, K96,        BARRETT79, 79, 64, false, 6, 5,  8, 256, 4)               \
  ROW(15, KERNEL_BARRETT87_MUL32_GS, "barrett87_mul32_gs", kavrin_barrett87_gs, GPU, K96_BITMIN, BARRETT87, 87, 65, true,  4, 2,  9, 256, 4)               \
  ROW(16, KERNEL_BARRETT88_MUL32_GS, "barrett88_mul32_gs", kavrin_barrett88_gs, GPU, K96_BITMIN, BARRETT88, 88, 65, true,  5, 3, 10, 256, 4)               \
  ROW(17, KERNEL_BARRETT92_MUL32_GS, "barrett92_mul32_gs", kavrin_barrett92_gs, GPU, K96_BITMIN, BARRETT92, 92, 65, true,  7, 6, 11, 256, 4)
// clang-format on

enum kernel_id {
  KERNEL_AUTO = 0, // let the factoring driver choose
#define KAVRIN_KERNEL_ENUMERATOR(id, enumerator, ...) enumerator = id,
  KAVRIN_KERNEL_TABLE(KAVRIN_KERNEL_ENUMERATOR)
#undef KAVRIN_KERNEL_ENUMERATOR
};

enum class kernel_sieve { CPU, GPU };

// A row of the table as data.
struct kernel_row {
  int id;
  const char *name;
  kernel_sieve sieve;
  int result_limb_bits; // bits per word of a reported factor: 24 for K72, else 32
  int factor_limit;
  int lowest_bit_min;
  bool one_bit_level;
  int rank_cc1, rank_other;
  int selftest_order;
  int threads, min_blocks;
};

// Bits per limb of the factors a kernel of each argument kind reports (kernels/result_buffer.h).
#define KAVRIN_KERNEL_LIMB_BITS_K72 24
#define KAVRIN_KERNEL_LIMB_BITS_K96 32
#define KAVRIN_KERNEL_LIMB_BITS_K96_BITMIN 32

inline constexpr kernel_row kernel_rows[] = {
// clang-format off
#define KAVRIN_KERNEL_DATA(id, enumerator, name, entry, sieve, args, form, limit, low, one, cc1,   \
                           other, st, threads, blocks)                                             \
  {id, name, kernel_sieve::sieve, KAVRIN_KERNEL_LIMB_BITS_##args, limit, low, one, cc1, other, st, \
   threads, blocks},
    // clang-format on
    KAVRIN_KERNEL_TABLE(KAVRIN_KERNEL_DATA)
#undef KAVRIN_KERNEL_DATA
};

// Highest valid kernel id: the ids are 1 .. KERNEL_ID_MAX, row id - 1 of the table.
inline constexpr int KERNEL_ID_MAX = static_cast<int>(sizeof kernel_rows / sizeof kernel_rows[0]);

constexpr bool kernel_ids_in_order() {
  for (int i = 0; i < KERNEL_ID_MAX; ++i)
    if (kernel_rows[i].id != i + 1) return false;
  return true;
}
static_assert(kernel_ids_in_order(), "kernel ids are 1, 2, ... in table order");

// Automatic selection needs one winner: no two kernels of one sieve share a rank.
constexpr bool kernel_ranks_distinct() {
  for (const kernel_row &a : kernel_rows)
    for (const kernel_row &b : kernel_rows) {
      if (&a == &b || a.sieve != b.sieve) continue;
      if (a.rank_cc1 != 0 && a.rank_cc1 == b.rank_cc1) return false;
      if (a.rank_other != 0 && a.rank_other == b.rank_other) return false;
    }
  return true;
}
static_assert(kernel_ranks_distinct(), "selection ranks are distinct within a sieve");

// The row of a kernel id, or nullptr for KERNEL_AUTO and every id outside 1 .. KERNEL_ID_MAX.
constexpr const kernel_row *kernel_find(int id) {
  return id >= 1 && id <= KERNEL_ID_MAX ? &kernel_rows[id - 1] : nullptr;
}

// The display name of a kernel id; "UNKNOWN kernel" for 0 and for every id outside the table.
inline const char *kernel_display_name(int id) {
  const kernel_row *row = kernel_find(id);
  return row != nullptr ? row->name : "UNKNOWN kernel";
}

// True for the GPU-sieve kernels, which read a sieve bit array instead of ktab.
constexpr bool kernel_is_gpu_sieve(int id) {
  const kernel_row *row = kernel_find(id);
  return row != nullptr && row->sieve == kernel_sieve::GPU;
}

// Bits per word of the factors a kernel reports (24: the 24-bit-limb kernel; 0: unknown id).
constexpr int kernel_result_limb_bits(int id) {
  const kernel_row *row = kernel_find(id);
  return row != nullptr ? row->result_limb_bits : 0;
}

// Whether kernel `id` may run the range bit_min .. stage_bit_max: its arithmetic is exact
// there and it meets the row's own conditions. The rule of automatic selection and of the
// self-test alike; whether the GPU sieve is available for the GPU-sieve kernels is the
// caller's question.
constexpr bool kernel_fits_range(int id, int bit_min, int stage_bit_max) {
  const kernel_row *row = kernel_find(id);
  if (row == nullptr) return false;
  if (stage_bit_max > row->factor_limit || bit_min < row->lowest_bit_min) return false;
  return !row->one_bit_level || stage_bit_max - bit_min == 1;
}
