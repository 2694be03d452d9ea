// The host backend's setting of the CPU form's variant, which the form's switch reads: like
// the layer's other settings (KAVRIN_HOST_THREADS, KAVRIN_HOST_SCHEDULE, KAVRIN_HOST_FAULT) it
// comes from the environment, here KAVRIN_CPU_FORM, read once on first use from any thread.
// Tests and benchmarks use it to run each variant. On the cuda backend nothing is set.
#pragma once

// What KAVRIN_CPU_FORM names: "scalar" or "avx2"; any other value, or none, is `fastest`.
enum class cpu_form_setting { fastest, scalar, avx2 };

#if defined(KAVRIN_BACKEND_HOST)

cpu_form_setting host_cpu_form_setting();

#else

inline cpu_form_setting host_cpu_form_setting() {
  return cpu_form_setting::fastest;
}

#endif
