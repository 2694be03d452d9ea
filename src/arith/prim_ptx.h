// The PTX texts of the multi-word carry chains in prim.h. Each text is the whole body of ONE
// inline asm statement, so the carry flag that add.cc/addc/sub.cc/mad.lo.cc/madc... pass
// along never has to survive between statements (the compiler gives no such guarantee).
//
// Operands: the outputs first (%0 upward, least significant word first), then the inputs in
// the order of the function's parameters, word by word. Every text works on scoped
// temporaries and copies them to the outputs only at its end, so it stays right even when
// the compiler gives an output the register of an input. The texts are plain strings so that
// a host test can execute them instruction by instruction (tests/arith/ptx_interp.h).
#pragma once

// int192 r = a * b (a: %6..%8, b: %9..%11). Three rows of partial products; each row is
// two carry chains, one through the high halves and one through the low halves.
#define PTX_MUL96_FULL                                                                             \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3, t4, t5;\n\t"                                                          \
  "mul.lo.u32 t0, %6, %9;\n\t"                                                                     \
  "mul.hi.u32 t1, %6, %9;\n\t"                                                                     \
  "mad.lo.cc.u32 t1, %7, %9, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %7, %9, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t2, %8, %9, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %8, %9, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t1, %6, %10, t1;\n\t"                                                             \
  "madc.hi.cc.u32 t2, %6, %10, t2;\n\t"                                                            \
  "madc.hi.cc.u32 t3, %7, %10, t3;\n\t"                                                            \
  "madc.hi.u32 t4, %8, %10, 0;\n\t"                                                                \
  "mad.lo.cc.u32 t2, %7, %10, t2;\n\t"                                                             \
  "madc.lo.cc.u32 t3, %8, %10, t3;\n\t"                                                            \
  "addc.u32 t4, t4, 0;\n\t"                                                                        \
  "mad.lo.cc.u32 t2, %6, %11, t2;\n\t"                                                             \
  "madc.hi.cc.u32 t3, %6, %11, t3;\n\t"                                                            \
  "madc.hi.cc.u32 t4, %7, %11, t4;\n\t"                                                            \
  "madc.hi.u32 t5, %8, %11, 0;\n\t"                                                                \
  "mad.lo.cc.u32 t3, %7, %11, t3;\n\t"                                                             \
  "madc.lo.cc.u32 t4, %8, %11, t4;\n\t"                                                            \
  "addc.u32 t5, t5, 0;\n\t"                                                                        \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "mov.u32 %4, t4;\n\t"                                                                            \
  "mov.u32 %5, t5;\n\t"                                                                            \
  "}"

// int192 r = a^2 (a: %6..%8): the off-diagonal products once, doubled by an add chain, then
// the diagonal squares added in one chain.
#define PTX_SQR96                                                                                  \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3, t4, t5;\n\t"                                                          \
  "mul.lo.u32 t1, %6, %7;\n\t"                                                                     \
  "mul.hi.u32 t2, %6, %7;\n\t"                                                                     \
  "mad.lo.cc.u32 t2, %6, %8, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %6, %8, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t3, %7, %8, t3;\n\t"                                                              \
  "madc.hi.u32 t4, %7, %8, 0;\n\t"                                                                 \
  "add.cc.u32 t1, t1, t1;\n\t"                                                                     \
  "addc.cc.u32 t2, t2, t2;\n\t"                                                                    \
  "addc.cc.u32 t3, t3, t3;\n\t"                                                                    \
  "addc.cc.u32 t4, t4, t4;\n\t"                                                                    \
  "addc.u32 t5, 0, 0;\n\t"                                                                         \
  "mul.lo.u32 t0, %6, %6;\n\t"                                                                     \
  "mad.hi.cc.u32 t1, %6, %6, t1;\n\t"                                                              \
  "madc.lo.cc.u32 t2, %7, %7, t2;\n\t"                                                             \
  "madc.hi.cc.u32 t3, %7, %7, t3;\n\t"                                                             \
  "madc.lo.cc.u32 t4, %8, %8, t4;\n\t"                                                             \
  "madc.hi.u32 t5, %8, %8, t5;\n\t"                                                                \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "mov.u32 %4, t4;\n\t"                                                                            \
  "mov.u32 %5, t5;\n\t"                                                                            \
  "}"

// int96 r = a * b mod 2^96 (a: %3..%5, b: %6..%8).
#define PTX_MUL96_LO                                                                               \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2;\n\t"                                                                      \
  "mul.lo.u32 t0, %3, %6;\n\t"                                                                     \
  "mul.hi.u32 t1, %3, %6;\n\t"                                                                     \
  "mul.hi.u32 t2, %4, %6;\n\t"                                                                     \
  "mad.lo.cc.u32 t1, %4, %6, t1;\n\t"                                                              \
  "madc.lo.u32 t2, %5, %6, t2;\n\t"                                                                \
  "mad.lo.cc.u32 t1, %3, %7, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %3, %7, t2;\n\t"                                                                \
  "mad.lo.u32 t2, %4, %7, t2;\n\t"                                                                 \
  "mad.lo.u32 t2, %3, %8, t2;\n\t"                                                                 \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "}"

// Words 0..3 of a * b, the product mod 2^128 (a: %4..%6, b: %7..%9).
#define PTX_MUL96_LO128                                                                            \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3;\n\t"                                                                  \
  "mul.lo.u32 t0, %4, %7;\n\t"                                                                     \
  "mul.hi.u32 t1, %4, %7;\n\t"                                                                     \
  "mad.lo.cc.u32 t1, %5, %7, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %5, %7, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t2, %6, %7, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %6, %7, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t1, %4, %8, t1;\n\t"                                                              \
  "madc.hi.cc.u32 t2, %4, %8, t2;\n\t"                                                             \
  "madc.hi.u32 t3, %5, %8, t3;\n\t"                                                                \
  "mad.lo.cc.u32 t2, %5, %8, t2;\n\t"                                                              \
  "madc.lo.u32 t3, %6, %8, t3;\n\t"                                                                \
  "mad.lo.cc.u32 t2, %4, %9, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %4, %9, t3;\n\t"                                                                \
  "mad.lo.u32 t3, %5, %9, t3;\n\t"                                                                 \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "}"

// Four words r = a - b mod 2^128 (a: %4..%7, b: %8..%11).
#define PTX_SUB128                                                                                 \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3;\n\t"                                                                  \
  "sub.cc.u32 t0, %4, %8;\n\t"                                                                     \
  "subc.cc.u32 t1, %5, %9;\n\t"                                                                    \
  "subc.cc.u32 t2, %6, %10;\n\t"                                                                   \
  "subc.u32 t3, %7, %11;\n\t"                                                                      \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "}"

// Four words r = a + b mod 2^128 (a: %4..%7, b: %8..%11).
#define PTX_ADD128                                                                                 \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3;\n\t"                                                                  \
  "add.cc.u32 t0, %4, %8;\n\t"                                                                     \
  "addc.cc.u32 t1, %5, %9;\n\t"                                                                    \
  "addc.cc.u32 t2, %6, %10;\n\t"                                                                   \
  "addc.u32 t3, %7, %11;\n\t"                                                                      \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "}"

// int192 r = a - b mod 2^192 (a: %6..%11, b: %12..%17).
#define PTX_SUB192                                                                                 \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3, t4, t5;\n\t"                                                          \
  "sub.cc.u32 t0, %6, %12;\n\t"                                                                    \
  "subc.cc.u32 t1, %7, %13;\n\t"                                                                   \
  "subc.cc.u32 t2, %8, %14;\n\t"                                                                   \
  "subc.cc.u32 t3, %9, %15;\n\t"                                                                   \
  "subc.cc.u32 t4, %10, %16;\n\t"                                                                  \
  "subc.u32 t5, %11, %17;\n\t"                                                                     \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "mov.u32 %4, t4;\n\t"                                                                            \
  "mov.u32 %5, t5;\n\t"                                                                            \
  "}"

// Words 0..4 of a^2 for a < 2^80 (a: %5..%7), whose square stays below 2^160: the top word
// of the off-diagonal sum stays below 2^17 when doubled and the diagonal adds no sixth word,
// so the last steps of both chains drop their carry out.
#define PTX_SQR96_LO160                                                                            \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3, t4;\n\t"                                                              \
  "mul.lo.u32 t1, %5, %6;\n\t"                                                                     \
  "mul.hi.u32 t2, %5, %6;\n\t"                                                                     \
  "mad.lo.cc.u32 t2, %5, %7, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %5, %7, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t3, %6, %7, t3;\n\t"                                                              \
  "madc.hi.u32 t4, %6, %7, 0;\n\t"                                                                 \
  "add.cc.u32 t1, t1, t1;\n\t"                                                                     \
  "addc.cc.u32 t2, t2, t2;\n\t"                                                                    \
  "addc.cc.u32 t3, t3, t3;\n\t"                                                                    \
  "addc.u32 t4, t4, t4;\n\t"                                                                       \
  "mul.lo.u32 t0, %5, %5;\n\t"                                                                     \
  "mad.hi.cc.u32 t1, %5, %5, t1;\n\t"                                                              \
  "madc.lo.cc.u32 t2, %6, %6, t2;\n\t"                                                             \
  "madc.hi.cc.u32 t3, %6, %6, t3;\n\t"                                                             \
  "madc.lo.u32 t4, %7, %7, t4;\n\t"                                                                \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "mov.u32 %4, t4;\n\t"                                                                            \
  "}"

// int96 r = x + q * n mod 2^96 (q: %3..%5, n: %6..%8, x: %9..%11). With n = 2^96 - f this is
// the Barrett remainder x - q * f mod 2^96, the subtraction folded into the products.
#define PTX_MAD96_LO                                                                               \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2;\n\t"                                                                      \
  "mad.lo.cc.u32 t0, %3, %6, %9;\n\t"                                                              \
  "madc.hi.cc.u32 t1, %3, %6, %10;\n\t"                                                            \
  "madc.hi.u32 t2, %3, %7, %11;\n\t"                                                               \
  "mad.lo.cc.u32 t1, %3, %7, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %4, %6, t2;\n\t"                                                                \
  "mad.lo.cc.u32 t1, %4, %6, t1;\n\t"                                                              \
  "madc.lo.u32 t2, %3, %8, t2;\n\t"                                                                \
  "mad.lo.u32 t2, %4, %7, t2;\n\t"                                                                 \
  "mad.lo.u32 t2, %5, %6, t2;\n\t"                                                                 \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "}"

// int96 r = a >= f ? a - f : a (a: %3..%5, f: %6..%8): the subtraction's borrow, spread to a
// whole word (0 or all ones), picks by its sign between the difference and a.
#define PTX_CSUB96                                                                                 \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, m;\n\t"                                                                   \
  "sub.cc.u32 t0, %3, %6;\n\t"                                                                     \
  "subc.cc.u32 t1, %4, %7;\n\t"                                                                    \
  "subc.cc.u32 t2, %5, %8;\n\t"                                                                    \
  "subc.u32 m, 0, 0;\n\t"                                                                          \
  "slct.u32.s32 t0, t0, %3, m;\n\t"                                                                \
  "slct.u32.s32 t1, t1, %4, m;\n\t"                                                                \
  "slct.u32.s32 t2, t2, %5, m;\n\t"                                                                \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "}"

// int96 r = floor(a * b / 2^96) (a: %3..%5, b: %6..%8): the schedule of PTX_MUL96_FULL
// without the product's lowest word, which no carry depends on.
#define PTX_MUL96_HI                                                                               \
  "{\n\t"                                                                                          \
  ".reg .u32 t1, t2, t3, t4, t5;\n\t"                                                              \
  "mul.hi.u32 t1, %3, %6;\n\t"                                                                     \
  "mad.lo.cc.u32 t1, %4, %6, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %4, %6, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t2, %5, %6, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %5, %6, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t1, %3, %7, t1;\n\t"                                                              \
  "madc.hi.cc.u32 t2, %3, %7, t2;\n\t"                                                             \
  "madc.hi.cc.u32 t3, %4, %7, t3;\n\t"                                                             \
  "madc.hi.u32 t4, %5, %7, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t2, %4, %7, t2;\n\t"                                                              \
  "madc.lo.cc.u32 t3, %5, %7, t3;\n\t"                                                             \
  "addc.u32 t4, t4, 0;\n\t"                                                                        \
  "mad.lo.cc.u32 t2, %3, %8, t2;\n\t"                                                              \
  "madc.hi.cc.u32 t3, %3, %8, t3;\n\t"                                                             \
  "madc.hi.cc.u32 t4, %4, %8, t4;\n\t"                                                             \
  "madc.hi.u32 t5, %5, %8, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t3, %4, %8, t3;\n\t"                                                              \
  "madc.lo.cc.u32 t4, %5, %8, t4;\n\t"                                                             \
  "addc.u32 t5, t5, 0;\n\t"                                                                        \
  "mov.u32 %0, t3;\n\t"                                                                            \
  "mov.u32 %1, t4;\n\t"                                                                            \
  "mov.u32 %2, t5;\n\t"                                                                            \
  "}"

// int192 r = a^2 for a < 2^95 (a: %6..%8): as PTX_SQR96, but the doubled off-diagonal sum
// cannot carry out of its top word (a1 * a2 < 2^63), so no sixth word is formed for it.
#define PTX_SQR95                                                                                  \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3, t4, t5;\n\t"                                                          \
  "mul.lo.u32 t1, %6, %7;\n\t"                                                                     \
  "mul.hi.u32 t2, %6, %7;\n\t"                                                                     \
  "mad.lo.cc.u32 t2, %6, %8, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %6, %8, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t3, %7, %8, t3;\n\t"                                                              \
  "madc.hi.u32 t4, %7, %8, 0;\n\t"                                                                 \
  "add.cc.u32 t1, t1, t1;\n\t"                                                                     \
  "addc.cc.u32 t2, t2, t2;\n\t"                                                                    \
  "addc.cc.u32 t3, t3, t3;\n\t"                                                                    \
  "addc.u32 t4, t4, t4;\n\t"                                                                       \
  "mul.lo.u32 t0, %6, %6;\n\t"                                                                     \
  "mad.hi.cc.u32 t1, %6, %6, t1;\n\t"                                                              \
  "madc.lo.cc.u32 t2, %7, %7, t2;\n\t"                                                             \
  "madc.hi.cc.u32 t3, %7, %7, t3;\n\t"                                                             \
  "madc.lo.cc.u32 t4, %8, %8, t4;\n\t"                                                             \
  "madc.hi.u32 t5, %8, %8, 0;\n\t"                                                                 \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "mov.u32 %4, t4;\n\t"                                                                            \
  "mov.u32 %5, t5;\n\t"                                                                            \
  "}"

// Words 0..4 of a * b for a 96-bit a (%5..%7) and a 64-bit b (%8, %9): the first two rows of
// PTX_MUL96_FULL.
#define PTX_MUL96X64                                                                               \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2, t3, t4;\n\t"                                                              \
  "mul.lo.u32 t0, %5, %8;\n\t"                                                                     \
  "mul.hi.u32 t1, %5, %8;\n\t"                                                                     \
  "mad.lo.cc.u32 t1, %6, %8, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %6, %8, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t2, %7, %8, t2;\n\t"                                                              \
  "madc.hi.u32 t3, %7, %8, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t1, %5, %9, t1;\n\t"                                                              \
  "madc.hi.cc.u32 t2, %5, %9, t2;\n\t"                                                             \
  "madc.hi.cc.u32 t3, %6, %9, t3;\n\t"                                                             \
  "madc.hi.u32 t4, %7, %9, 0;\n\t"                                                                 \
  "mad.lo.cc.u32 t2, %6, %9, t2;\n\t"                                                              \
  "madc.lo.cc.u32 t3, %7, %9, t3;\n\t"                                                             \
  "addc.u32 t4, t4, 0;\n\t"                                                                        \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "mov.u32 %3, t3;\n\t"                                                                            \
  "mov.u32 %4, t4;\n\t"                                                                            \
  "}"

// int96 r = a + b * c mod 2^96 for 32-bit b, c (a: %3..%5, b: %6, c: %7).
#define PTX_MAD96_U32                                                                              \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2;\n\t"                                                                      \
  "mad.lo.cc.u32 t0, %6, %7, %3;\n\t"                                                              \
  "madc.hi.cc.u32 t1, %6, %7, %4;\n\t"                                                             \
  "addc.u32 t2, %5, 0;\n\t"                                                                        \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "}"

// int96 r = a * b mod 2^96 for a 32-bit b (a: %3..%5, b: %6).
#define PTX_MUL96_U32                                                                              \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2;\n\t"                                                                      \
  "mul.lo.u32 t0, %3, %6;\n\t"                                                                     \
  "mul.hi.u32 t1, %3, %6;\n\t"                                                                     \
  "mad.lo.cc.u32 t1, %4, %6, t1;\n\t"                                                              \
  "madc.hi.u32 t2, %4, %6, 0;\n\t"                                                                 \
  "mad.lo.u32 t2, %5, %6, t2;\n\t"                                                                 \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "}"

// int96 r = -a mod 2^96 (a: %3..%5).
#define PTX_NEG96                                                                                  \
  "{\n\t"                                                                                          \
  ".reg .u32 t0, t1, t2;\n\t"                                                                      \
  "sub.cc.u32 t0, 0, %3;\n\t"                                                                      \
  "subc.cc.u32 t1, 0, %4;\n\t"                                                                     \
  "subc.u32 t2, 0, %5;\n\t"                                                                        \
  "mov.u32 %0, t0;\n\t"                                                                            \
  "mov.u32 %1, t1;\n\t"                                                                            \
  "mov.u32 %2, t2;\n\t"                                                                            \
  "}"
