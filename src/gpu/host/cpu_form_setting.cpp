// Host backend: KAVRIN_CPU_FORM, the variant of the CPU form asked for (see
// gpu/cpu_form_setting.h), read on first use.
#include "gpu/cpu_form_setting.h"

#include <cstdlib>
#include <cstring>

namespace {

cpu_form_setting from_environment() {
  const char *v = std::getenv("KAVRIN_CPU_FORM");
  if (v == nullptr) return cpu_form_setting::fastest;
  if (std::strcmp(v, "scalar") == 0) return cpu_form_setting::scalar;
  if (std::strcmp(v, "avx2") == 0) return cpu_form_setting::avx2;
  return cpu_form_setting::fastest;
}

} // namespace

cpu_form_setting host_cpu_form_setting() {
  static const cpu_form_setting setting = from_environment();
  return setting;
}
