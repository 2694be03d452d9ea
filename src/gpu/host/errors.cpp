// Host backend: the calling thread's last error and the texts of the error codes.
#include "gpu/host/device_state.h"

namespace kavrin::host {

namespace {
// Each thread has its own copy, so a failed call on one thread never shows up in another thread's
// cudaGetLastError. Constant initialisation means that reading it needs no first-use setup.
constinit thread_local cudaError_t last_error = cudaSuccess;
}

void set_last_error(cudaError_t e) {
  last_error = e;
}

} // namespace kavrin::host

// A device fault is sticky: reading it does not clear it.
cudaError_t cudaGetLastError() {
  // A sticky error returns before the thread's own error is touched, so that one stays stored and
  // can still be read if the fault is later cleared. Asking also creates the device when this is
  // the first use of it.
  if (const cudaError_t e = kavrin::host::sticky_error(kavrin::host::the_device());
      e != cudaSuccess)
    return e;
  // Copied before the reset, so a second call in a row returns cudaSuccess unless something failed
  // in between.
  const cudaError_t e = kavrin::host::last_error;
  kavrin::host::last_error = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError() {
  if (const cudaError_t e = kavrin::host::sticky_error(kavrin::host::the_device());
      e != cudaSuccess)
    return e;
  // Unlike cudaGetLastError this leaves the stored error in place, so repeated peeks agree.
  return kavrin::host::last_error;
}

// The texts are string literals: the caller must not free them, and they stay valid for the whole
// run. A value outside the listed codes falls past the switch to the last return.
const char *cudaGetErrorString(cudaError_t error) {
  switch (error) {
  case cudaSuccess:
    return "no error";
  case cudaErrorInvalidValue:
    return "invalid argument";
  case cudaErrorMemoryAllocation:
    return "out of memory";
  case cudaErrorInitializationError:
    return "initialization error";
  case cudaErrorInvalidConfiguration:
    return "invalid configuration argument";
  case cudaErrorInvalidDeviceFunction:
    return "invalid device function";
  case cudaErrorNoDevice:
    return "no CUDA-capable device is detected";
  case cudaErrorInvalidDevice:
    return "invalid device ordinal";
  case cudaErrorInvalidResourceHandle:
    return "invalid resource handle";
  case cudaErrorNoKernelImageForDevice:
    return "no kernel image is available for execution on the device";
  case cudaErrorNotReady:
    return "device not ready";
  case cudaErrorIllegalAddress:
    return "an illegal memory access was encountered";
  case cudaErrorLaunchOutOfResources:
    return "too many resources requested for launch";
  case cudaErrorLaunchFailure:
    return "unspecified launch failure";
  case cudaErrorUnknown:
    return "unknown error";
  }
  return "unrecognized error code";
}
