// Host backend: per-kernel attributes. A GPU knows each kernel's static shared memory from
// its compiled image; here the kernel's source registers it (KAVRIN_STATIC_SHARED beside
// the kernel), and launches are held to the same limits a GPU applies: the dynamic part at
// most 48 KiB less the static part, or what the kernel opted in to, never more than the
// opt-in maximum in all.
#include <mutex>
#include <unordered_map>

#include "gpu/device.h"
#include "gpu/host/device_state.h"

namespace kavrin::host {

namespace {

struct kernel_record {
  size_t static_bytes = 0;
  int opted_in_dynamic = -1; // -1: no cudaFuncAttributeMaxDynamicSharedMemorySize yet
};

struct kernel_table {
  std::mutex m;
  std::unordered_map<const void *, kernel_record> kernels;
};

kernel_table &table() {
  static kernel_table *t = new kernel_table; // registrations run in static initialisers
  return *t;
}

kernel_shared_limits limits_locked(const kernel_record &r) {
  kernel_shared_limits l;
  l.static_bytes = r.static_bytes;
  l.max_dynamic_bytes = r.opted_in_dynamic >= 0 ? static_cast<size_t>(r.opted_in_dynamic)
                        : r.static_bytes < shared_bytes_per_block
                            ? shared_bytes_per_block - r.static_bytes
                            : 0;
  return l;
}

} // namespace

kernel_shared_limits shared_limits_of(const void *kernel) {
  kernel_table &t = table();
  std::lock_guard lock(t.m);
  const auto it = t.kernels.find(kernel);
  return it == t.kernels.end() ? kernel_shared_limits{} : limits_locked(it->second);
}

} // namespace kavrin::host

bool kavrin_host_register_static_shared(const void *kernel, size_t bytes) {
  kavrin::host::kernel_table &t = kavrin::host::table();
  std::lock_guard lock(t.m);
  t.kernels[kernel].static_bytes = bytes;
  return true;
}

cudaError_t cudaFuncSetAttribute(const void *func, cudaFuncAttribute attr, int value) {
  using namespace kavrin::host;
  if (const cudaError_t e = sticky_error(the_device()); e != cudaSuccess) return fail(e);
  if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
  kernel_table &t = table();
  std::lock_guard lock(t.m);
  kernel_record &r = t.kernels[func];
  switch (attr) {
  case cudaFuncAttributeMaxDynamicSharedMemorySize:
    if (value < 0 || r.static_bytes + static_cast<size_t>(value) > shared_bytes_per_block_optin)
      return fail(cudaErrorInvalidValue);
    r.opted_in_dynamic = value;
    return cudaSuccess;
  case cudaFuncAttributePreferredSharedMemoryCarveout:
    // A hint on a GPU; one memory serves both here. -1 is the runtime's "no preference".
    if (value < -1 || value > 100) return fail(cudaErrorInvalidValue);
    return cudaSuccess;
  }
  return fail(cudaErrorInvalidValue);
}

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes *attr, const void *func) {
  using namespace kavrin::host;
  if (attr == nullptr) return fail(cudaErrorInvalidValue);
  if (func == nullptr) return fail(cudaErrorInvalidDeviceFunction);
  const kernel_shared_limits l = shared_limits_of(func);
  *attr = cudaFuncAttributes{};
  attr->sharedSizeBytes = l.static_bytes;
  attr->maxThreadsPerBlock = 1024;
  attr->maxDynamicSharedSizeBytes = static_cast<int>(l.max_dynamic_bytes);
  return cudaSuccess;
}
