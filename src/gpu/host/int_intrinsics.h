// Exact CPU definitions of the GPU's integer intrinsics (multiply-high, 24-bit multiply,
// bit counts, bit reversal, byte permute, funnel shifts), bit for bit what the device
// instructions return. Used by the host backend, and in the cuda build by host code (also
// nvcc's host pass), where the toolkit declares these for device code only.
#pragma once

#include <bit>
#include <cstdint>

// In nvcc's host pass the definitions must say __host__ to stand beside the toolkit's
// __device__ declarations of the same names.
#if defined(__CUDACC__)
#define KAVRIN_HOST_INTRINSIC __host__ inline
#else
#define KAVRIN_HOST_INTRINSIC inline
#endif

KAVRIN_HOST_INTRINSIC unsigned int __umulhi(unsigned int x, unsigned int y) {
  return static_cast<unsigned int>((static_cast<uint64_t>(x) * y) >> 32);
}
KAVRIN_HOST_INTRINSIC int __mulhi(int x, int y) {
  return static_cast<int>((static_cast<int64_t>(x) * y) >> 32);
}
KAVRIN_HOST_INTRINSIC unsigned long long __umul64hi(unsigned long long x, unsigned long long y) {
  return static_cast<unsigned long long>((static_cast<unsigned __int128>(x) * y) >> 64);
}
KAVRIN_HOST_INTRINSIC long long __mul64hi(long long x, long long y) {
  return static_cast<long long>((static_cast<__int128>(x) * y) >> 64);
}

// Low 32 bits of the product of the low 24 bits of x and y; the signed form treats those
// 24 bits as a two's complement number (mul24.lo.s32).
KAVRIN_HOST_INTRINSIC int __mul24(int x, int y) {
  const int64_t a = static_cast<int32_t>(static_cast<uint32_t>(x) << 8) >> 8;
  const int64_t b = static_cast<int32_t>(static_cast<uint32_t>(y) << 8) >> 8;
  return static_cast<int>(static_cast<uint32_t>(a * b));
}
KAVRIN_HOST_INTRINSIC unsigned int __umul24(unsigned int x, unsigned int y) {
  return (x & 0xffffffu) * (y & 0xffffffu);
}

KAVRIN_HOST_INTRINSIC int __clz(int x) {
  return std::countl_zero(static_cast<uint32_t>(x));
}
KAVRIN_HOST_INTRINSIC int __clzll(long long x) {
  return std::countl_zero(static_cast<uint64_t>(x));
}
KAVRIN_HOST_INTRINSIC int __popc(unsigned int x) {
  return std::popcount(x);
}
KAVRIN_HOST_INTRINSIC int __popcll(unsigned long long x) {
  return std::popcount(x);
}
// 1-based position of the lowest set bit, 0 for 0.
KAVRIN_HOST_INTRINSIC int __ffs(int x) {
  return x == 0 ? 0 : std::countr_zero(static_cast<uint32_t>(x)) + 1;
}
KAVRIN_HOST_INTRINSIC int __ffsll(long long x) {
  return x == 0 ? 0 : std::countr_zero(static_cast<uint64_t>(x)) + 1;
}

KAVRIN_HOST_INTRINSIC unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
}
KAVRIN_HOST_INTRINSIC unsigned long long __brevll(unsigned long long x) {
  return (static_cast<unsigned long long>(__brev(static_cast<unsigned int>(x))) << 32) |
         __brev(static_cast<unsigned int>(x >> 32));
}

// Byte n of the result is byte s[4n+2:4n] of the eight bytes y:x (x holds bytes 0-3). The
// instruction (prmt.b32, default mode) also reads the selector's fourth bit: when set, the
// chosen byte's top bit is replicated over the result byte instead of the byte itself.
KAVRIN_HOST_INTRINSIC unsigned int __byte_perm(unsigned int x, unsigned int y, unsigned int s) {
  const uint64_t bytes = (static_cast<uint64_t>(y) << 32) | x;
  unsigned int r = 0;
  for (int n = 0; n < 4; n++) {
    const unsigned int sel = (s >> (4 * n)) & 0xfu;
    unsigned int b = static_cast<unsigned int>(bytes >> (8 * (sel & 7u))) & 0xffu;
    if (sel & 8u) b = (b & 0x80u) ? 0xffu : 0u;
    r |= b << (8 * n);
  }
  return r;
}

#if !defined(__CUDACC__) // the toolkit defines the funnel shifts for the host as well

// Funnel shifts of the 64-bit value hi:lo. The plain forms use the shift amount modulo 32,
// the "c" forms clamp it to 32.
KAVRIN_HOST_INTRINSIC unsigned int __funnelshift_l(unsigned int lo, unsigned int hi,
                                                   unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned int>((v << (shift & 31u)) >> 32);
}
KAVRIN_HOST_INTRINSIC unsigned int __funnelshift_lc(unsigned int lo, unsigned int hi,
                                                    unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned int>((v << (shift < 32u ? shift : 32u)) >> 32);
}
KAVRIN_HOST_INTRINSIC unsigned int __funnelshift_r(unsigned int lo, unsigned int hi,
                                                   unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned int>(v >> (shift & 31u));
}
KAVRIN_HOST_INTRINSIC unsigned int __funnelshift_rc(unsigned int lo, unsigned int hi,
                                                    unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned int>(v >> (shift < 32u ? shift : 32u));
}

#endif

#if !defined(__CUDACC__) // nvcc's own headers have host forms of these

// CUDA's integer min and max.
inline int min(int a, int b) {
  return a < b ? a : b;
}
inline unsigned int min(unsigned int a, unsigned int b) {
  return a < b ? a : b;
}
inline long long min(long long a, long long b) {
  return a < b ? a : b;
}
inline unsigned long long min(unsigned long long a, unsigned long long b) {
  return a < b ? a : b;
}
inline int max(int a, int b) {
  return a > b ? a : b;
}
inline unsigned int max(unsigned int a, unsigned int b) {
  return a > b ? a : b;
}
inline long long max(long long a, long long b) {
  return a > b ? a : b;
}
inline unsigned long long max(unsigned long long a, unsigned long long b) {
  return a > b ? a : b;
}

// Read-only cached load: an ordinary load on the CPU.
template <class T> inline T __ldg(const T *p) {
  return *p;
}

#endif
