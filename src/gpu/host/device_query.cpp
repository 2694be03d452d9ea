// Host backend: device 0 is the CPU. Versions, selection, properties and attributes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "gpu/host/device_state.h"

using kavrin::host::fail;
using kavrin::host::the_device;

namespace {

// The processor's clock in kHz: the highest frequency cpufreq reports, else the first
// "cpu MHz" line of /proc/cpuinfo, else a typical value.
int cpu_clock_khz() {
  // cpufreq already reports kHz, so the value is returned unscaled. A missing file or text that is
  // not a number makes the extraction fail, and the search moves on to /proc/cpuinfo.
  std::ifstream freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  long khz = 0;
  if (freq >> khz && khz > 0) return static_cast<int>(khz);
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    double mhz = 0;
    // The prefix test skips other lines cheaply. In the sscanf format a space matches any run of
    // blanks or tabs, so the padding before the colon does not matter. A line giving 2893.202 MHz
    // becomes 2893202 kHz.
    if (line.rfind("cpu MHz", 0) == 0 && std::sscanf(line.c_str(), "cpu MHz : %lf", &mhz) == 1 &&
        mhz > 0)
      return static_cast<int>(mhz * 1000);
  }
  return 2000000;
}

// Plausible figures of desktop main memory, which is what device memory is here.
constexpr int memory_clock_khz = 1600000;
constexpr int memory_bus_bits = 128;

size_t physical_memory_bytes() {
  // sysconf returns -1 for a value it cannot give, and then 4 GiB is assumed. Both factors are
  // widened before the product: 4194304 pages of 4096 bytes give 16 GiB, which 32 bits could not
  // hold.
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page)
                               : size_t{1} << 32;
}

} // namespace

cudaError_t cudaRuntimeGetVersion(int *version) {
  if (version == nullptr) return fail(cudaErrorInvalidValue);
  *version = KAVRIN_CUDA_BUILD_VERSION;
  return cudaSuccess;
}

// Reports the same constant as cudaRuntimeGetVersion, so a caller comparing the two finds the
// driver exactly as new as the runtime.
cudaError_t cudaDriverGetVersion(int *version) {
  if (version == nullptr) return fail(cudaErrorInvalidValue);
  *version = KAVRIN_CUDA_BUILD_VERSION;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int *count) {
  if (count == nullptr) return fail(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  // Device 0 is the only one, so no choice is recorded: cudaGetDevice answers 0 whether or not
  // this was called.
  if (device != 0) return fail(cudaErrorInvalidDevice);
  the_device();
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int *device) {
  if (device == nullptr) return fail(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp *prop, int device) {
  if (prop == nullptr) return fail(cudaErrorInvalidValue);
  if (device != 0) return fail(cudaErrorInvalidDevice);
  const unsigned workers = the_device().worker_count;
  // Must come before the assignments: any property not set below then reads as zero.
  std::memset(prop, 0, sizeof *prop);
  std::snprintf(prop->name, sizeof prop->name, "host CPU, %u threads", workers);
  prop->totalGlobalMem = physical_memory_bytes();
  prop->sharedMemPerBlock = kavrin::host::shared_bytes_per_block;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  // cudaDeviceGetAttribute repeats this 1024 as a literal, so the two have to change together.
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->major = 0;
  prop->minor = 0;
  // A worker runs one block at a time, so the worker count is also the number of blocks that can
  // run at once, as multiprocessors are for a GPU.
  prop->multiProcessorCount = static_cast<int>(workers);
  prop->memoryBusWidth = memory_bus_bits;
  prop->sharedMemPerMultiprocessor = kavrin::host::shared_bytes_per_multiprocessor;
  prop->sharedMemPerBlockOptin = kavrin::host::shared_bytes_per_block_optin;
  prop->integrated = 1; // the kernels run on the cores that also sieve
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int *value, cudaDeviceAttr attr, int device) {
  if (value == nullptr) return fail(cudaErrorInvalidValue);
  if (device != 0) return fail(cudaErrorInvalidDevice);
  switch (attr) {
  case cudaDevAttrMaxThreadsPerBlock:
    *value = 1024;
    return cudaSuccess;
  case cudaDevAttrMaxSharedMemoryPerBlock:
    *value = static_cast<int>(kavrin::host::shared_bytes_per_block);
    return cudaSuccess;
  case cudaDevAttrMaxSharedMemoryPerMultiprocessor:
    *value = static_cast<int>(kavrin::host::shared_bytes_per_multiprocessor);
    return cudaSuccess;
  case cudaDevAttrMaxSharedMemoryPerBlockOptin:
    *value = static_cast<int>(kavrin::host::shared_bytes_per_block_optin);
    return cudaSuccess;
  case cudaDevAttrClockRate: {
    // Initialised on the first query only; later ones reuse the value without reading the files
    // again.
    static const int khz = cpu_clock_khz();
    *value = khz;
    return cudaSuccess;
  }
  case cudaDevAttrMultiProcessorCount:
    *value = static_cast<int>(the_device().worker_count);
    return cudaSuccess;
  case cudaDevAttrMemoryClockRate:
    *value = memory_clock_khz;
    return cudaSuccess;
  case cudaDevAttrGlobalMemoryBusWidth:
    *value = memory_bus_bits;
    return cudaSuccess;
  }
  // Reached by attributes with no case above; *value is then left unwritten.
  return fail(cudaErrorInvalidValue);
}

// Waits on the host backend always block the caller; every schedule flag is accepted.
cudaError_t cudaSetDeviceFlags(unsigned int flags) {
  // Only the low five bits may be set: 0x1f passes, 0x20 is refused. The flags are not stored.
  if (flags & ~0x1fu) return fail(cudaErrorInvalidValue);
  return cudaSuccess;
}

// One memory serves as shared memory and cache: every preference is accepted.
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config) {
  // A range test, which relies on the enumerators between these two being consecutive.
  if (config < cudaFuncCachePreferNone || config > cudaFuncCachePreferEqual)
    return fail(cudaErrorInvalidValue);
  return cudaSuccess;
}
