// Definitions of the factoring kernels, from the kernel table. A kernel unit (.cu file)
// defines the kernels of one arithmetic form (arith::forms, arith/gpu_form.h): it names the
// form and includes this header,
//     #define KAVRIN_DEFINE_FORM_BARRETT76 ~, 1
//     #include "kernels/kernel_define.h"
// and gets every row of that form (here kavrin_barrett76 and kavrin_barrett76_gs), each a
// call of the arithmetic seam with the row's sieve and arguments.
#pragma once

#include "arith/seam.h"
#include "kernels/gs_collect.h"
#include "kernels/kernels.h"
#include "kernels/result_buffer.h"
#include "params.h"

// KAVRIN_UNIT_DEFINES(form) is 1 when the unit has defined KAVRIN_DEFINE_FORM_<form> as
// "~, 1", else 0: pasted, the name either expands to two arguments, moving the 1 into second
// place, or stays one token, and the 0 is second.
#define KAVRIN_SECOND(a, b, ...) b
#define KAVRIN_SECOND_OF(...) KAVRIN_SECOND(__VA_ARGS__)
#define KAVRIN_UNIT_DEFINES(form) KAVRIN_SECOND_OF(KAVRIN_DEFINE_FORM_##form, 0, ~)
#define KAVRIN_WHEN(flag) KAVRIN_WHEN_(flag)
#define KAVRIN_WHEN_(flag) KAVRIN_WHEN_##flag
#define KAVRIN_WHEN_1(...) __VA_ARGS__
#define KAVRIN_WHEN_0(...)

// The launch arguments of each argument kind, as the seam takes them.
#define KAVRIN_KERNEL_ARGS_K72                                                                     \
  arith::launch_args<int72, int144> {                                                              \
    exponent, k_start, {exponent, exp_bits_left, start_power, 0}, res                              \
  }
#define KAVRIN_KERNEL_ARGS_K96                                                                     \
  arith::launch_args<int96, int192> {                                                              \
    exponent, k_start, {exponent, exp_bits_left, start_power, 0}, res                              \
  }
#define KAVRIN_KERNEL_ARGS_K96_BITMIN                                                              \
  arith::launch_args<int96, int192> {                                                              \
    exponent, k_start, {exponent, exp_bits_left, start_power, bit_min_minus_63}, res               \
  }
#define KAVRIN_KERNEL_TYPES_K72 int72, int144
#define KAVRIN_KERNEL_TYPES_K96 int96, int192
#define KAVRIN_KERNEL_TYPES_K96_BITMIN int96, int192

// The tester of a row: its form, this deliverable's class modulus, the result buffer's writer
// of the row's limb width (KAVRIN_KERNEL_LIMB_BITS_, kernel_ids.h), the launch's types.
#define KAVRIN_KERNEL_TESTER(form, args)                                                           \
  arith::candidate_tester<arith::forms::form, CLASS_MODULUS,                                       \
                          result_buffer::writer<KAVRIN_KERNEL_LIMB_BITS_##args>,                   \
                          KAVRIN_KERNEL_TYPES_##args>(KAVRIN_KERNEL_ARGS_##args)

// The body of each sieve's kernels.
#define KAVRIN_KERNEL_BODY_CPU(form, args) KAVRIN_KERNEL_TESTER(form, args).ktab(ktab);
#define KAVRIN_KERNEL_BODY_GPU(form, args)                                                         \
  survivor_collection::collect<arith::gs_block_threads<arith::forms::form>>(                       \
      sieve_bits, block_bits, KAVRIN_KERNEL_TESTER(form, args));

// The static shared memory of each sieve's kernels, for the host backend's launch limits:
// the GPU-sieve kernels have the survivor collection's count table.
#define KAVRIN_KERNEL_STATIC_SHARED_CPU(entry)
#define KAVRIN_KERNEL_STATIC_SHARED_GPU(entry)                                                     \
  KAVRIN_STATIC_SHARED(entry, survivor_collection::COUNTS_BYTES);

#define KAVRIN_DEFINE_KERNEL(id, enumerator, name, entry, sieve, args, form, limit, low, one, cc1, \
                             other, st, threads, blocks)                                           \
  KAVRIN_WHEN(KAVRIN_UNIT_DEFINES(form))                                                           \
  (__global__ void __launch_bounds__(threads, blocks) entry(KAVRIN_KERNEL_PARAMS(sieve, args)){    \
      KAVRIN_KERNEL_BODY_##sieve(form, args)} KAVRIN_KERNEL_STATIC_SHARED_##sieve(entry))

KAVRIN_KERNEL_TABLE(KAVRIN_DEFINE_KERNEL)
