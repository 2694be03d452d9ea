// Primitive multi-word arithmetic of the GPU form: the only file with a device form (inline
// PTX, under __CUDA_ARCH__) beside a portable form of the same name, as in GMP's longlong.h.
//
// Two layers:
//  1. 32-bit carry steps (add_cc, addc, sub_cc, mad_lo_cc, madc_hi ...) in portable C: the
//     carry lives in a `carry_t` variable. They spell the portable twins of layer 2.
//  2. Multi-word chains on int96/int192 with 32-bit words (mul96_full, sqr96, sqr95,
//     sqr96_lo160, mul96_hi, mul96_lo, mul96_lo128, mul96_u32, mul96x64, mad96_lo, mad96_u32,
//     neg96, csub96, add128, sub128, sub192, shr192_96). On the device each chain is ONE
//     inline asm statement (texts in prim_ptx.h), because the hardware carry flag is only
//     guaranteed to survive within a statement. Elsewhere the same name is the portable twin
//     written with layer 1, step for step the same schedule, so that the host runs (and the
//     tests hold against GMP) exactly what the GPU computes, dropped carries included.
// This header and seam.h are the only arithmetic headers that ask the backend.
#pragma once

#include "gpu/device.h"
#include "kernel_args/int_types.h"
#include "arith/prim_ptx.h"

// Per-candidate arithmetic is callable from host and device code on the host backend (so
// tests call it directly). On the cuda backend it is device code only: the device intrinsics
// it uses do not exist in nvcc's host pass.
#if defined(KAVRIN_BACKEND_CUDA)
#define KAVRIN_HD __device__ __forceinline__
#elif defined(KAVRIN_BACKEND_HOST)
#define KAVRIN_HD __host__ __device__ __forceinline__
#else
#error "no backend: build with KAVRIN_BACKEND_CUDA or KAVRIN_BACKEND_HOST defined"
#endif

// Cost markers: PTX comments that the cost report (scripts/kernel-cost.sh) looks for in the
// generated PTX to find one candidate's set-up, each squaring step and the finish. They
// exist only in the report's builds (KAVRIN_COST_MARKERS); elsewhere they are nothing.
#if defined(__CUDA_ARCH__) && defined(KAVRIN_COST_MARKERS)
#define KAVRIN_COST_MARK(tag) asm volatile("// kavrin-" tag)
#else
#define KAVRIN_COST_MARK(tag) ((void)0)
#endif

namespace multiword {

// Four 32-bit words, least significant first: the 128-bit remainders of the 95-bit kernel.
struct int128w {
  unsigned int w0, w1, w2, w3;
};

// ---------------------------------------------------------------------------------------
// Layer 1: portable carry steps. `cc.c` is the carry (or borrow) in and out, 0 or 1.
struct carry_t {
  unsigned int c;
};

// r = a + b, carry out.
KAVRIN_HD unsigned int add_cc(unsigned int a, unsigned int b, carry_t &cc) {
  const unsigned long long s = static_cast<unsigned long long>(a) + b;
  cc.c = static_cast<unsigned int>(s >> 32);
  return static_cast<unsigned int>(s);
}

// r = a + b + carry in, carry out.
KAVRIN_HD unsigned int addc_cc(unsigned int a, unsigned int b, carry_t &cc) {
  const unsigned long long s = static_cast<unsigned long long>(a) + b + cc.c;
  cc.c = static_cast<unsigned int>(s >> 32);
  return static_cast<unsigned int>(s);
}

// r = a + b + carry in; the carry out is dropped.
KAVRIN_HD unsigned int addc(unsigned int a, unsigned int b, const carry_t &cc) {
  return a + b + cc.c;
}

// r = a - b, borrow out.
KAVRIN_HD unsigned int sub_cc(unsigned int a, unsigned int b, carry_t &cc) {
  cc.c = a < b;
  return a - b;
}

// r = a - b - borrow in, borrow out.
KAVRIN_HD unsigned int subc_cc(unsigned int a, unsigned int b, carry_t &cc) {
  const unsigned long long d = static_cast<unsigned long long>(a) - b - cc.c;
  cc.c = static_cast<unsigned int>(d >> 63);
  return static_cast<unsigned int>(d);
}

// r = a - b - borrow in; the borrow out is dropped.
KAVRIN_HD unsigned int subc(unsigned int a, unsigned int b, const carry_t &cc) {
  return a - b - cc.c;
}

// The high word of the 64-bit product (the portable __umulhi).
KAVRIN_HD unsigned int mul_hi(unsigned int a, unsigned int b) {
  return static_cast<unsigned int>((static_cast<unsigned long long>(a) * b) >> 32);
}

// r = lo32(a*b) + c, carry out.
KAVRIN_HD unsigned int mad_lo_cc(unsigned int a, unsigned int b, unsigned int c, carry_t &cc) {
  return add_cc(a * b, c, cc);
}

// r = lo32(a*b) + c + carry in, carry out.
KAVRIN_HD unsigned int madc_lo_cc(unsigned int a, unsigned int b, unsigned int c, carry_t &cc) {
  return addc_cc(a * b, c, cc);
}

// r = lo32(a*b) + c + carry in; the carry out is dropped.
KAVRIN_HD unsigned int madc_lo(unsigned int a, unsigned int b, unsigned int c, const carry_t &cc) {
  return a * b + c + cc.c;
}

// r = hi32(a*b) + c, carry out.
KAVRIN_HD unsigned int mad_hi_cc(unsigned int a, unsigned int b, unsigned int c, carry_t &cc) {
  return add_cc(mul_hi(a, b), c, cc);
}

// r = hi32(a*b) + c + carry in, carry out.
KAVRIN_HD unsigned int madc_hi_cc(unsigned int a, unsigned int b, unsigned int c, carry_t &cc) {
  return addc_cc(mul_hi(a, b), c, cc);
}

// r = hi32(a*b) + c + carry in; the carry out is dropped (the callers' column sums leave
// room: a high word is at most 2^32 - 2).
KAVRIN_HD unsigned int madc_hi(unsigned int a, unsigned int b, unsigned int c, const carry_t &cc) {
  return mul_hi(a, b) + c + cc.c;
}

// r = c >= 0 ? a : b, c taken as signed (slct.u32.s32).
KAVRIN_HD unsigned int slct(unsigned int a, unsigned int b, unsigned int c) {
  return static_cast<int>(c) >= 0 ? a : b;
}

// Bits 16..47 of the 48-bit product of the low 24 bits of a and b (mul24.hi.u32). With
// __umul24 (bits 0..31) it gives the whole product of two 24-bit limbs. One instruction, no
// carry: the device form is a single asm statement as well.
KAVRIN_HD unsigned int mul24_hi(unsigned int a, unsigned int b) {
#if defined(__CUDA_ARCH__)
  unsigned int r;
  asm("mul24.hi.u32 %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));
  return r;
#else
  return static_cast<unsigned int>(
      (static_cast<unsigned long long>(a & 0xffffffu) * (b & 0xffffffu)) >> 16);
#endif
}

// ---------------------------------------------------------------------------------------
// Layer 2: the chains on 32-bit words. Device: one asm statement per chain. Portable twin: the same
// schedule, step for step.

// a * b, full 192-bit product.
KAVRIN_HD int192 mul96_full(int96 a, int96 b) {
  int192 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_MUL96_FULL
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3), "=r"(r.w4), "=r"(r.w5)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b.w0), "r"(b.w1), "r"(b.w2));
#else
  carry_t cc{0};
  // Row b.w0.
  r.w0 = a.w0 * b.w0;
  r.w1 = mul_hi(a.w0, b.w0);
  r.w1 = mad_lo_cc(a.w1, b.w0, r.w1, cc);
  r.w2 = madc_hi(a.w1, b.w0, 0, cc);
  r.w2 = mad_lo_cc(a.w2, b.w0, r.w2, cc);
  r.w3 = madc_hi(a.w2, b.w0, 0, cc);
  // Row b.w1.
  r.w1 = mad_lo_cc(a.w0, b.w1, r.w1, cc);
  r.w2 = madc_hi_cc(a.w0, b.w1, r.w2, cc);
  r.w3 = madc_hi_cc(a.w1, b.w1, r.w3, cc);
  r.w4 = madc_hi(a.w2, b.w1, 0, cc);
  r.w2 = mad_lo_cc(a.w1, b.w1, r.w2, cc);
  r.w3 = madc_lo_cc(a.w2, b.w1, r.w3, cc);
  r.w4 = addc(r.w4, 0, cc);
  // Row b.w2.
  r.w2 = mad_lo_cc(a.w0, b.w2, r.w2, cc);
  r.w3 = madc_hi_cc(a.w0, b.w2, r.w3, cc);
  r.w4 = madc_hi_cc(a.w1, b.w2, r.w4, cc);
  r.w5 = madc_hi(a.w2, b.w2, 0, cc);
  r.w3 = mad_lo_cc(a.w1, b.w2, r.w3, cc);
  r.w4 = madc_lo_cc(a.w2, b.w2, r.w4, cc);
  r.w5 = addc(r.w5, 0, cc);
#endif
  return r;
}

// a^2, full 192-bit square: the off-diagonal products once, doubled, then the diagonal.
KAVRIN_HD int192 sqr96(int96 a) {
  int192 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_SQR96
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3), "=r"(r.w4), "=r"(r.w5)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2));
#else
  carry_t cc{0};
  // Off-diagonal: a0a1 at word 1, a0a2 at word 2, a1a2 at word 3.
  unsigned int t1 = a.w0 * a.w1;
  unsigned int t2 = mul_hi(a.w0, a.w1);
  t2 = mad_lo_cc(a.w0, a.w2, t2, cc);
  unsigned int t3 = madc_hi(a.w0, a.w2, 0, cc);
  t3 = mad_lo_cc(a.w1, a.w2, t3, cc);
  unsigned int t4 = madc_hi(a.w1, a.w2, 0, cc);
  // Doubling by an add chain; t5 takes the carry out of the top.
  t1 = add_cc(t1, t1, cc);
  t2 = addc_cc(t2, t2, cc);
  t3 = addc_cc(t3, t3, cc);
  t4 = addc_cc(t4, t4, cc);
  const unsigned int t5 = addc(0, 0, cc);
  // Diagonal.
  r.w0 = a.w0 * a.w0;
  r.w1 = mad_hi_cc(a.w0, a.w0, t1, cc);
  r.w2 = madc_lo_cc(a.w1, a.w1, t2, cc);
  r.w3 = madc_hi_cc(a.w1, a.w1, t3, cc);
  r.w4 = madc_lo_cc(a.w2, a.w2, t4, cc);
  r.w5 = madc_hi(a.w2, a.w2, t5, cc);
#endif
  return r;
}

// floor(a * b / 2^96).
KAVRIN_HD int96 mul96_hi(int96 a, int96 b) {
#if defined(__CUDA_ARCH__)
  int96 r;
  asm(PTX_MUL96_HI
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b.w0), "r"(b.w1), "r"(b.w2));
  return r;
#else
  // The schedule of mul96_full; its lowest word feeds no carry.
  const int192 p = mul96_full(a, b);
  return int96{p.w3, p.w4, p.w5};
#endif
}

// -a mod 2^96: 2^96 - f for the Barrett remainder.
KAVRIN_HD int96 neg96(int96 a) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_NEG96 : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2) : "r"(a.w0), "r"(a.w1), "r"(a.w2));
#else
  carry_t cc{0};
  r.w0 = sub_cc(0u, a.w0, cc);
  r.w1 = subc_cc(0u, a.w1, cc);
  r.w2 = subc(0u, a.w2, cc);
#endif
  return r;
}

// a + b * c mod 2^96 for 32-bit b and c.
KAVRIN_HD int96 mad96_u32(int96 a, unsigned int b, unsigned int c) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_MAD96_U32
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b), "r"(c));
#else
  carry_t cc{0};
  r.w0 = mad_lo_cc(b, c, a.w0, cc);
  r.w1 = madc_hi_cc(b, c, a.w1, cc);
  r.w2 = addc(a.w2, 0, cc);
#endif
  return r;
}

// a * b mod 2^96 for a 32-bit b.
KAVRIN_HD int96 mul96_u32(int96 a, unsigned int b) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_MUL96_U32 : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2) : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b));
#else
  carry_t cc{0};
  r.w0 = a.w0 * b;
  r.w1 = mul_hi(a.w0, b);
  r.w1 = mad_lo_cc(a.w1, b, r.w1, cc);
  r.w2 = madc_hi(a.w1, b, 0, cc);
  r.w2 = a.w2 * b + r.w2;
#endif
  return r;
}

// Words 0..4 of a * b for a 64-bit b (b0 + b1 * 2^32): the product is below 2^160.
KAVRIN_HD int192 mul96x64(int96 a, unsigned int b0, unsigned int b1) {
  int192 r;
  r.w5 = 0;
#if defined(__CUDA_ARCH__)
  asm(PTX_MUL96X64
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3), "=r"(r.w4)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b0), "r"(b1));
#else
  carry_t cc{0};
  r.w0 = a.w0 * b0;
  r.w1 = mul_hi(a.w0, b0);
  r.w1 = mad_lo_cc(a.w1, b0, r.w1, cc);
  r.w2 = madc_hi(a.w1, b0, 0, cc);
  r.w2 = mad_lo_cc(a.w2, b0, r.w2, cc);
  r.w3 = madc_hi(a.w2, b0, 0, cc);
  r.w1 = mad_lo_cc(a.w0, b1, r.w1, cc);
  r.w2 = madc_hi_cc(a.w0, b1, r.w2, cc);
  r.w3 = madc_hi_cc(a.w1, b1, r.w3, cc);
  r.w4 = madc_hi(a.w2, b1, 0, cc);
  r.w2 = mad_lo_cc(a.w1, b1, r.w2, cc);
  r.w3 = madc_lo_cc(a.w2, b1, r.w3, cc);
  r.w4 = addc(r.w4, 0, cc);
#endif
  return r;
}

// a^2 for a < 2^95: sqr96 without the carry out of the doubled off-diagonal sum, which
// a1 * a2 < 2^63 rules out.
KAVRIN_HD int192 sqr95(int96 a) {
  int192 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_SQR95
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3), "=r"(r.w4), "=r"(r.w5)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2));
#else
  carry_t cc{0};
  unsigned int t1 = a.w0 * a.w1;
  unsigned int t2 = mul_hi(a.w0, a.w1);
  t2 = mad_lo_cc(a.w0, a.w2, t2, cc);
  unsigned int t3 = madc_hi(a.w0, a.w2, 0, cc);
  t3 = mad_lo_cc(a.w1, a.w2, t3, cc);
  unsigned int t4 = madc_hi(a.w1, a.w2, 0, cc);
  t1 = add_cc(t1, t1, cc);
  t2 = addc_cc(t2, t2, cc);
  t3 = addc_cc(t3, t3, cc);
  t4 = addc(t4, t4, cc);
  r.w0 = a.w0 * a.w0;
  r.w1 = mad_hi_cc(a.w0, a.w0, t1, cc);
  r.w2 = madc_lo_cc(a.w1, a.w1, t2, cc);
  r.w3 = madc_hi_cc(a.w1, a.w1, t3, cc);
  r.w4 = madc_lo_cc(a.w2, a.w2, t4, cc);
  r.w5 = madc_hi(a.w2, a.w2, 0, cc);
#endif
  return r;
}

// a * b mod 2^96.
KAVRIN_HD int96 mul96_lo(int96 a, int96 b) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_MUL96_LO
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b.w0), "r"(b.w1), "r"(b.w2));
#else
  carry_t cc{0};
  r.w0 = a.w0 * b.w0;
  r.w1 = mul_hi(a.w0, b.w0);
  r.w2 = mul_hi(a.w1, b.w0);
  r.w1 = mad_lo_cc(a.w1, b.w0, r.w1, cc);
  r.w2 = madc_lo(a.w2, b.w0, r.w2, cc);
  r.w1 = mad_lo_cc(a.w0, b.w1, r.w1, cc);
  r.w2 = madc_hi(a.w0, b.w1, r.w2, cc);
  r.w2 = a.w1 * b.w1 + r.w2;
  r.w2 = a.w0 * b.w2 + r.w2;
#endif
  return r;
}

// a * b mod 2^128, in words w0..w3 of the result (w4 = w5 = 0).
KAVRIN_HD int192 mul96_lo128(int96 a, int96 b) {
  int192 r;
  r.w4 = 0;
  r.w5 = 0;
#if defined(__CUDA_ARCH__)
  asm(PTX_MUL96_LO128
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(b.w0), "r"(b.w1), "r"(b.w2));
#else
  carry_t cc{0};
  r.w0 = a.w0 * b.w0;
  r.w1 = mul_hi(a.w0, b.w0);
  r.w1 = mad_lo_cc(a.w1, b.w0, r.w1, cc);
  r.w2 = madc_hi(a.w1, b.w0, 0, cc);
  r.w2 = mad_lo_cc(a.w2, b.w0, r.w2, cc);
  r.w3 = madc_hi(a.w2, b.w0, 0, cc);
  r.w1 = mad_lo_cc(a.w0, b.w1, r.w1, cc);
  r.w2 = madc_hi_cc(a.w0, b.w1, r.w2, cc);
  r.w3 = madc_hi(a.w1, b.w1, r.w3, cc);
  r.w2 = mad_lo_cc(a.w1, b.w1, r.w2, cc);
  r.w3 = madc_lo(a.w2, b.w1, r.w3, cc);
  r.w2 = mad_lo_cc(a.w0, b.w2, r.w2, cc);
  r.w3 = madc_hi(a.w0, b.w2, r.w3, cc);
  r.w3 = a.w1 * b.w2 + r.w3;
#endif
  return r;
}

// a - b mod 2^128.
KAVRIN_HD int128w sub128(int128w a, int128w b) {
  int128w r;
#if defined(__CUDA_ARCH__)
  asm(PTX_SUB128
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(a.w3), "r"(b.w0), "r"(b.w1), "r"(b.w2), "r"(b.w3));
#else
  carry_t cc{0};
  r.w0 = sub_cc(a.w0, b.w0, cc);
  r.w1 = subc_cc(a.w1, b.w1, cc);
  r.w2 = subc_cc(a.w2, b.w2, cc);
  r.w3 = subc(a.w3, b.w3, cc);
#endif
  return r;
}

// a + b mod 2^128.
KAVRIN_HD int128w add128(int128w a, int128w b) {
  int128w r;
#if defined(__CUDA_ARCH__)
  asm(PTX_ADD128
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(a.w3), "r"(b.w0), "r"(b.w1), "r"(b.w2), "r"(b.w3));
#else
  carry_t cc{0};
  r.w0 = add_cc(a.w0, b.w0, cc);
  r.w1 = addc_cc(a.w1, b.w1, cc);
  r.w2 = addc_cc(a.w2, b.w2, cc);
  r.w3 = addc(a.w3, b.w3, cc);
#endif
  return r;
}

// a - b mod 2^192.
KAVRIN_HD int192 sub192(int192 a, int192 b) {
  int192 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_SUB192
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3), "=r"(r.w4), "=r"(r.w5)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(a.w3), "r"(a.w4), "r"(a.w5), "r"(b.w0), "r"(b.w1),
        "r"(b.w2), "r"(b.w3), "r"(b.w4), "r"(b.w5));
#else
  carry_t cc{0};
  r.w0 = sub_cc(a.w0, b.w0, cc);
  r.w1 = subc_cc(a.w1, b.w1, cc);
  r.w2 = subc_cc(a.w2, b.w2, cc);
  r.w3 = subc_cc(a.w3, b.w3, cc);
  r.w4 = subc_cc(a.w4, b.w4, cc);
  r.w5 = subc(a.w5, b.w5, cc);
#endif
  return r;
}

// floor(x / 2^s) mod 2^96 for 0 <= s < 96. Word selection by comparisons, not by array
// index, so that the value stays in registers on the device.
KAVRIN_HD int96 shr192_96(int192 x, int s) {
  const unsigned int b = static_cast<unsigned int>(s) & 31u;
  unsigned int v0, v1, v2, v3;
  if (s >= 64) {
    v0 = x.w2, v1 = x.w3, v2 = x.w4, v3 = x.w5;
  } else if (s >= 32) {
    v0 = x.w1, v1 = x.w2, v2 = x.w3, v3 = x.w4;
  } else {
    v0 = x.w0, v1 = x.w1, v2 = x.w2, v3 = x.w3;
  }
  return int96{__funnelshift_r(v0, v1, b), __funnelshift_r(v1, v2, b), __funnelshift_r(v2, v3, b)};
}

// Words 0..4 of a^2 for a < 2^80, whose square is below 2^160 (w5 = 0): sqr96 without the
// carries that cannot leave the top words.
KAVRIN_HD int192 sqr96_lo160(int96 a) {
  int192 r;
  r.w5 = 0;
#if defined(__CUDA_ARCH__)
  asm(PTX_SQR96_LO160
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2), "=r"(r.w3), "=r"(r.w4)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2));
#else
  carry_t cc{0};
  unsigned int t1 = a.w0 * a.w1;
  unsigned int t2 = mul_hi(a.w0, a.w1);
  t2 = mad_lo_cc(a.w0, a.w2, t2, cc);
  unsigned int t3 = madc_hi(a.w0, a.w2, 0, cc);
  t3 = mad_lo_cc(a.w1, a.w2, t3, cc);
  unsigned int t4 = madc_hi(a.w1, a.w2, 0, cc);
  t1 = add_cc(t1, t1, cc);
  t2 = addc_cc(t2, t2, cc);
  t3 = addc_cc(t3, t3, cc);
  t4 = addc(t4, t4, cc);
  r.w0 = a.w0 * a.w0;
  r.w1 = mad_hi_cc(a.w0, a.w0, t1, cc);
  r.w2 = madc_lo_cc(a.w1, a.w1, t2, cc);
  r.w3 = madc_hi_cc(a.w1, a.w1, t3, cc);
  r.w4 = madc_lo(a.w2, a.w2, t4, cc);
#endif
  return r;
}

// x + q * n mod 2^96. With n = 2^96 - f it is x - q * f mod 2^96.
KAVRIN_HD int96 mad96_lo(int96 q, int96 n, int96 x) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_MAD96_LO
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2)
      : "r"(q.w0), "r"(q.w1), "r"(q.w2), "r"(n.w0), "r"(n.w1), "r"(n.w2), "r"(x.w0), "r"(x.w1),
        "r"(x.w2));
#else
  carry_t cc{0};
  r.w0 = mad_lo_cc(q.w0, n.w0, x.w0, cc);
  r.w1 = madc_hi_cc(q.w0, n.w0, x.w1, cc);
  r.w2 = madc_hi(q.w0, n.w1, x.w2, cc);
  r.w1 = mad_lo_cc(q.w0, n.w1, r.w1, cc);
  r.w2 = madc_hi(q.w1, n.w0, r.w2, cc);
  r.w1 = mad_lo_cc(q.w1, n.w0, r.w1, cc);
  r.w2 = madc_lo(q.w0, n.w2, r.w2, cc);
  r.w2 = q.w1 * n.w1 + r.w2;
  r.w2 = q.w2 * n.w0 + r.w2;
#endif
  return r;
}

// a >= f ? a - f : a.
KAVRIN_HD int96 csub96(int96 a, int96 f) {
  int96 r;
#if defined(__CUDA_ARCH__)
  asm(PTX_CSUB96
      : "=r"(r.w0), "=r"(r.w1), "=r"(r.w2)
      : "r"(a.w0), "r"(a.w1), "r"(a.w2), "r"(f.w0), "r"(f.w1), "r"(f.w2));
#else
  carry_t cc{0};
  const unsigned int t0 = sub_cc(a.w0, f.w0, cc);
  const unsigned int t1 = subc_cc(a.w1, f.w1, cc);
  const unsigned int t2 = subc_cc(a.w2, f.w2, cc);
  const unsigned int m = subc(0, 0, cc);
  r.w0 = slct(t0, a.w0, m);
  r.w1 = slct(t1, a.w1, m);
  r.w2 = slct(t2, a.w2, m);
#endif
  return r;
}

} // namespace multiword
