// Variant choice and size dispatch of the CPU form (see cpu_form.h).
#include "arith/cpu_form.h"

#include <atomic>
#include <type_traits>

#include "arith/cpu_form_scalar.h"
#include "gpu/cpu_form_setting.h"

namespace cpu_form {

namespace {

// KAVRIN_CPU_FORM=scalar forces the fallback; "avx2", like no setting, takes the fastest
// variant, AVX2 where the processor has it.
variant from_environment() {
  if (host_cpu_form_setting() == cpu_form_setting::scalar) return variant::scalar;
  return best_variant();
}

std::atomic<int> &current() {
  static std::atomic<int> v{static_cast<int>(from_environment())};
  return v;
}

// Below it the one-limb doubling needs no reduction (cpu_form_scalar.h).
constexpr u64 NARROW_LIMIT = 1ull << 60;

// Runs pow2_mod_64<W> or pow2_mod_128<W> over whole groups of W, a short tail padded with
// copies of its last candidate.
template <int W, class T, class In, class Out, class Fn>
void in_groups(const In *f, Out *out, unsigned int count, Fn fn) {
  unsigned int i = 0;
  if constexpr (std::is_same_v<T, In> && std::is_same_v<T, Out>) {
    for (; i + W <= count; i += W) // whole groups in place
      fn(f + i, out + i);
  }
  if (i == count) return;
  T ft[W], rt[W];
  for (; i < count; i += W) {
    for (unsigned int j = 0; j < W; ++j)
      ft[j] = static_cast<T>(f[i + j < count ? i + j : count - 1]);
    fn(ft, rt);
    for (unsigned int j = 0; j < W && i + j < count; ++j)
      out[i + j] = rt[j];
  }
}

// The one-limb batch of factors in [f_low, f_high], from f as In (u64 or u128) to out as
// Out, in groups of 8: a block's 256 candidates, tested 96, 96 and 64 at a time, leave no
// short group.
template <class In, class Out>
void one_limb_batch(u64 E, const In *f, Out *out, unsigned int count, u64 f_low, u64 f_high) {
  const plan64 plan = make_plan64(E, bit_length64(f_low));
  if (f_high < NARROW_LIMIT) {
    in_groups<8, u64>(f, out, count, [E, &plan](const u64 *ft, u64 *rt) {
      pow2_mod_64<8, true>(E, plan, ft, rt);
    });
  } else {
    in_groups<8, u64>(f, out, count, [E, &plan](const u64 *ft, u64 *rt) {
      pow2_mod_64<8, false>(E, plan, ft, rt);
    });
  }
}

} // namespace

variant best_variant() {
  return avx2_supported() ? variant::avx2 : variant::scalar;
}

variant active_variant() {
  return static_cast<variant>(current().load(std::memory_order_relaxed));
}

bool use_variant(variant v) {
  if (v == variant::avx2 && !avx2_supported()) return false;
  current().store(static_cast<int>(v), std::memory_order_relaxed);
  return true;
}

const char *variant_name(variant v) {
  return v == variant::avx2 ? "avx2" : "scalar";
}

void pow2_mod_batch(u64 E, const u128 *f, u128 *out, unsigned int count) {
  if (count == 0) return;
  // The bounds: the least factor, and the or of all (at least the largest; below a power of
  // two exactly when they all are), without the carry chain of a 128-bit maximum.
  u128 least = f[0];
  u64 high = 0, low = 0;
  for (unsigned int i = 0; i < count; ++i) {
    high |= static_cast<u64>(f[i] >> 64);
    low |= static_cast<u64>(f[i]);
    least = f[i] < least ? f[i] : least;
  }
  pow2_mod_range(E, f, out, count, least, static_cast<u128>(high) << 64 | low);
}

void pow2_mod_range(u64 E, const u128 *f, u128 *out, unsigned int count, u128 f_low, u128 f_high) {
  if (count == 0) return;
  if (f_high < ONE_LIMB_LIMIT) {
    one_limb_batch(E, f, out, count, static_cast<u64>(f_low), static_cast<u64>(f_high));
  } else if (active_variant() == variant::avx2) {
    pow2_mod_avx2_from(E, f, out, count, bit_length(f_low));
  } else {
    const split_exponent sp = split128(E, bit_length(f_low));
    in_groups<4, u128>(f, out, count,
                       [E, sp](const u128 *ft, u128 *rt) { pow2_mod_128<4>(E, sp, ft, rt); });
  }
}

void pow2_mod_batch64(u64 E, const u64 *f, u64 *out, unsigned int count) {
  u64 any = 0, least = ~0ull;
  for (unsigned int i = 0; i < count; ++i) {
    any |= f[i];
    least = f[i] < least ? f[i] : least;
  }
  pow2_mod_range64(E, f, out, count, least, any);
}

void pow2_mod_range64(u64 E, const u64 *f, u64 *out, unsigned int count, u64 f_low, u64 f_high) {
  if (count == 0) return;
  one_limb_batch(E, f, out, count, f_low, f_high);
}

} // namespace cpu_form
