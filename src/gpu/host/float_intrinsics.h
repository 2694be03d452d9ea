// Exact CPU definitions of the GPU's single-precision intrinsics: conversions, the
// explicitly rounded arithmetic (_rn to nearest even, _rz toward zero) and the bit casts.
//
// The process runs in the default floating-point environment (round to nearest even, no
// flush to zero), so plain float operations are the _rn forms. The _rz forms are built
// without touching the rounding mode: the operation is done in double together with its
// exact error term, and the pair is then truncated to float. Reasons it is exact:
//  - a product of two floats has at most 48 significant bits, so it is exact in double;
//  - for a sum s = RN(a + b) in double, TwoSum gives the exact error e = a + b - s;
//  - for a quotient q = RN(a / b) in double, r = fma(-q, b, a) is the exact remainder,
//    whose sign tells on which side of q the true quotient lies;
//  - s = RN(x) in double means no double, and so no float, lies strictly between x and s;
//    hence RZ(x) = RZ(s), except when s is itself a float and x lies nearer zero than s,
//    where RZ(x) is the float next to s toward zero.
// Float-to-integer conversions saturate and map NaN to 0, as the device's cvt does.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "gpu/host/int_intrinsics.h" // KAVRIN_HOST_INTRINSIC

namespace kavrin::host {

// Round a double to float toward zero.
KAVRIN_HOST_INTRINSIC float double_to_float_rz(double d) {
  float f = static_cast<float>(d);
  if (std::fabs(static_cast<double>(f)) > std::fabs(d)) f = std::nextafter(f, 0.0f);
  return f;
}

// Round toward zero the exact value v + err, where v = RN(v + err) in double.
KAVRIN_HOST_INTRINSIC float pair_to_float_rz(double v, double err) {
  const float f = double_to_float_rz(v);
  if (err != 0.0 && static_cast<double>(f) == v && std::signbit(err) != std::signbit(v))
    return std::nextafter(f, 0.0f);
  return f;
}

// Nearest integer to a finite double, ties to even, independent of the rounding mode.
KAVRIN_HOST_INTRINSIC double round_half_even(double d) {
  const double t = std::trunc(d);
  const double frac = std::fabs(d - t); // exact
  if (frac > 0.5 || (frac == 0.5 && std::fmod(t, 2.0) != 0.0)) return t + std::copysign(1.0, d);
  return t;
}

// An unsigned integer to float: truncated (round_up false) or rounded to nearest even.
KAVRIN_HOST_INTRINSIC float u64_to_float(uint64_t x, bool nearest) {
  if (x < (uint64_t{1} << 24)) return static_cast<float>(x); // exact
  const int shift = 64 - std::countl_zero(x) - 24;           // bits below the 24 kept
  uint64_t t = x >> shift;
  if (nearest) {
    const uint64_t rest = x & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (t & 1))) t++; // t may become 2^24: still exact
  }
  return std::ldexp(static_cast<float>(t), shift);
}

KAVRIN_HOST_INTRINSIC float i64_to_float(int64_t x, bool nearest) {
  const uint64_t m = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  const float f = u64_to_float(m, nearest);
  return x < 0 ? -f : f;
}

// A float, already an integer value or NaN, saturated into [lo, hi].
template <class T> inline T saturate(double v, T lo, T hi) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<T>(v);
}

} // namespace kavrin::host

KAVRIN_HOST_INTRINSIC float __int_as_float(int x) {
  return std::bit_cast<float>(x);
}
KAVRIN_HOST_INTRINSIC int __float_as_int(float x) {
  return std::bit_cast<int>(x);
}
KAVRIN_HOST_INTRINSIC float __uint_as_float(unsigned int x) {
  return std::bit_cast<float>(x);
}
KAVRIN_HOST_INTRINSIC unsigned int __float_as_uint(float x) {
  return std::bit_cast<unsigned int>(x);
}

KAVRIN_HOST_INTRINSIC float __uint2float_rn(unsigned int x) {
  return kavrin::host::u64_to_float(x, true);
}
KAVRIN_HOST_INTRINSIC float __uint2float_rz(unsigned int x) {
  return kavrin::host::u64_to_float(x, false);
}
KAVRIN_HOST_INTRINSIC float __int2float_rn(int x) {
  return kavrin::host::i64_to_float(x, true);
}
KAVRIN_HOST_INTRINSIC float __int2float_rz(int x) {
  return kavrin::host::i64_to_float(x, false);
}
KAVRIN_HOST_INTRINSIC float __ull2float_rn(unsigned long long x) {
  return kavrin::host::u64_to_float(x, true);
}
KAVRIN_HOST_INTRINSIC float __ull2float_rz(unsigned long long x) {
  return kavrin::host::u64_to_float(x, false);
}

// 2^32 and 2^64 are floats, and every float at or above them saturates; below them the
// conversion of an integral value is exact.
KAVRIN_HOST_INTRINSIC unsigned int __float2uint_rz(float x) {
  return kavrin::host::saturate<unsigned int>(std::trunc(static_cast<double>(x)), 0u, 0xffffffffu);
}
KAVRIN_HOST_INTRINSIC unsigned int __float2uint_rn(float x) {
  if (std::isnan(x)) return 0;
  return kavrin::host::saturate<unsigned int>(kavrin::host::round_half_even(static_cast<double>(x)),
                                              0u, 0xffffffffu);
}
KAVRIN_HOST_INTRINSIC int __float2int_rz(float x) {
  return kavrin::host::saturate<int>(std::trunc(static_cast<double>(x)), INT32_MIN, INT32_MAX);
}
KAVRIN_HOST_INTRINSIC int __float2int_rn(float x) {
  if (std::isnan(x)) return 0;
  return kavrin::host::saturate<int>(kavrin::host::round_half_even(static_cast<double>(x)),
                                     INT32_MIN, INT32_MAX);
}
KAVRIN_HOST_INTRINSIC unsigned long long __float2ull_rz(float x) {
  const double t = std::trunc(static_cast<double>(x));
  if (std::isnan(t) || t <= 0.0) return 0;
  if (t >= 18446744073709551616.0) return ~0ull;
  return static_cast<unsigned long long>(t);
}

KAVRIN_HOST_INTRINSIC float __fadd_rn(float a, float b) {
  return a + b;
}
KAVRIN_HOST_INTRINSIC float __fsub_rn(float a, float b) {
  return a - b;
}
KAVRIN_HOST_INTRINSIC float __fmul_rn(float a, float b) {
  return a * b;
}
KAVRIN_HOST_INTRINSIC float __fdiv_rn(float a, float b) {
  return a / b;
}
KAVRIN_HOST_INTRINSIC float __frcp_rn(float a) {
  return 1.0f / a;
}
KAVRIN_HOST_INTRINSIC float __fmaf_rn(float a, float b, float c) {
  return std::fma(a, b, c);
}
// On the GPU an approximation (about 2 ulp); here the correctly rounded quotient.
KAVRIN_HOST_INTRINSIC float __fdividef(float a, float b) {
  return a / b;
}

KAVRIN_HOST_INTRINSIC float __fmul_rz(float a, float b) {
  return kavrin::host::double_to_float_rz(static_cast<double>(a) * b); // product exact
}

KAVRIN_HOST_INTRINSIC float __fadd_rz(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return a + b; // same in every rounding mode
  const double x = a, y = b;
  const double s = x + y;
  const double bb = s - x;
  const double err = (x - (s - bb)) + (y - bb); // TwoSum: x + y == s + err exactly
  return kavrin::host::pair_to_float_rz(s, err);
}

KAVRIN_HOST_INTRINSIC float __fmaf_rz(float a, float b, float c) {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return std::fma(a, b, c);
  const double p = static_cast<double>(a) * b; // exact
  const double y = c;
  const double s = p + y;
  const double bb = s - p;
  const double err = (p - (s - bb)) + (y - bb);
  return kavrin::host::pair_to_float_rz(s, err);
}

KAVRIN_HOST_INTRINSIC float __fdiv_rz(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b) || b == 0.0f || a == 0.0f) return a / b;
  const double x = a, y = b;
  const double q = x / y;
  const double r = std::fma(-q, y, x); // exact: x - q*y, so x/y = q + r/y
  const double err = (std::signbit(r) == std::signbit(y)) ? r : -r; // sign of x/y - q
  return kavrin::host::pair_to_float_rz(q, r == 0.0 ? 0.0 : err);
}

KAVRIN_HOST_INTRINSIC float __frcp_rz(float a) {
  return __fdiv_rz(1.0f, a);
}
