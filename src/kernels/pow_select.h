// The one place that picks which form of the per-candidate arithmetic the kernels run:
// under nvcc the Barrett forms of pow_mul32.h / pow_mul24.h (gpu_form), on the host backend
// the CPU form of cpu_form.h, which returns the same exact 2^E mod f,
// E = e0 * 2^exp_bits_left + (exponent mod 2^exp_bits_left), several times faster on a CPU
// core. Both forms are __host__-callable, so tests hold each against GMP.
#pragma once

#include "kernels/pow_mul24.h"
#include "kernels/pow_mul32.h"

#if defined(__CUDACC__)

namespace modexp {
using gpu_form::pow_mod_71;
using gpu_form::pow_mod_75;
using gpu_form::pow_mod_95;
using gpu_form::pow_mod_barrett76;
using gpu_form::pow_mod_barrett77;
using gpu_form::pow_mod_barrett79;
using gpu_form::pow_mod_barrett87;
using gpu_form::pow_mod_barrett88;
using gpu_form::pow_mod_barrett92;
} // namespace modexp

#else

#include "kernels/cpu_form.h"

namespace modexp {

namespace host_form {

// The exponent e0 of a start power 2^e0 given as 32-bit words (or 24-bit limbs: width 24),
// or -1 when the words do not hold exactly one set bit.
inline int single_bit(const unsigned int *w, int count, int width) {
  int e = -1;
  for (int i = 0; i < count; ++i) {
    if (w[i] == 0u) continue;
    if (e >= 0 || (w[i] & (w[i] - 1u)) != 0u) return -1;
    e = width * i + __builtin_ctz(w[i]);
  }
  return e;
}

// e0 of a start power 2^e0, or -1 when start_power is not a single power of two or the
// exponent bits left are out of range. The host always passes a power of two; anything else
// goes to the GPU form, so that a host launch computes what a device launch would.
inline int start_exponent(int192 sp, int exp_bits_left) {
  const unsigned int w[6] = {sp.w0, sp.w1, sp.w2, sp.w3, sp.w4, sp.w5};
  return exp_bits_left >= 0 && exp_bits_left < 32 ? single_bit(w, 6, 32) : -1;
}
inline int start_exponent(int144 sp, int exp_bits_left) {
  const unsigned int w[6] = {sp.w0, sp.w1, sp.w2, sp.w3, sp.w4, sp.w5};
  return exp_bits_left >= 0 && exp_bits_left < 32 ? single_bit(w, 6, 24) : -1;
}

// 2^E mod f, E = e0 * 2^n + (exponent mod 2^n), for one candidate through the CPU form.
inline int96 pow2_mod(unsigned int exponent, int96 f, int n, unsigned int e0) {
  const unsigned long long E =
      static_cast<unsigned long long>(e0) << n | (exponent & ((1ull << n) - 1));
  cpu_form::u128 v = cpu_form::to128(f);
  cpu_form::pow2_mod_batch(E, &v, &v, 1);
  return cpu_form::from128(v);
}

} // namespace host_form

#define HOST_FORM_32(NAME)                                                                         \
  inline int96 NAME(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power) {       \
    const int e0 = host_form::start_exponent(start_power, exp_bits_left);                          \
    if (e0 < 0) return gpu_form::NAME(exponent, f, exp_bits_left, start_power);                    \
    return host_form::pow2_mod(exponent, f, exp_bits_left, static_cast<unsigned int>(e0));         \
  }
#define HOST_FORM_32B(NAME)                                                                        \
  inline int96 NAME(unsigned int exponent, int96 f, int exp_bits_left, int192 start_power,         \
                    int bit_min_minus_63) {                                                        \
    const int e0 = host_form::start_exponent(start_power, exp_bits_left);                          \
    if (e0 < 0) return gpu_form::NAME(exponent, f, exp_bits_left, start_power, bit_min_minus_63);  \
    return host_form::pow2_mod(exponent, f, exp_bits_left, static_cast<unsigned int>(e0));         \
  }

HOST_FORM_32(pow_mod_75)
HOST_FORM_32(pow_mod_95)
HOST_FORM_32(pow_mod_barrett76)
HOST_FORM_32(pow_mod_barrett77)
HOST_FORM_32(pow_mod_barrett79)
HOST_FORM_32B(pow_mod_barrett87)
HOST_FORM_32B(pow_mod_barrett88)
HOST_FORM_32B(pow_mod_barrett92)

#undef HOST_FORM_32
#undef HOST_FORM_32B

inline int72 pow_mod_71(unsigned int exponent, int72 f, int exp_bits_left, int144 start_power) {
  const int e0 = host_form::start_exponent(start_power, exp_bits_left);
  if (e0 < 0) return gpu_form::pow_mod_71(exponent, f, exp_bits_left, start_power);
  return to72(host_form::pow2_mod(exponent, to96(f), exp_bits_left, static_cast<unsigned int>(e0)));
}

} // namespace modexp

#endif
