// The features of the processor that pick the code's CPU variants (the CPU form's AVX2 and
// FMA lanes, the CPU sieve's and the host's SegSieve's AVX2 loops). Probed once, on first
// use from any thread, and the same for the whole run; false for every feature off x86-64.
// The variant switches read these and nothing else about the processor.
#pragma once

namespace cpu_features {

struct feature_set {
  bool avx2; // AVX2, with the operating system saving the 256-bit registers
  bool fma;  // the three-operand fused multiply-adds (FMA3)
};

// This processor's features.
const feature_set &probe();

inline bool avx2() {
  return probe().avx2;
}
// AVX2 and FMA both: what the CPU form's double-precision lanes need.
inline bool avx2_fma() {
  return probe().avx2 && probe().fma;
}

} // namespace cpu_features
