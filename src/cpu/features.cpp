// The processor's features (see features.h), from cpuid through the compiler's
// __builtin_cpu_supports, which also asks the operating system whether it saves the vector
// registers the feature needs.
#include "cpu/features.h"

namespace cpu_features {

namespace {

feature_set read_features() {
#if defined(__x86_64__)
  // The switches ask from static initializers, which may run before libgcc's own has.
  __builtin_cpu_init();
  return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0};
#else
  return {false, false};
#endif
}

} // namespace

const feature_set &probe() {
  static const feature_set features = read_features();
  return features;
}

} // namespace cpu_features
