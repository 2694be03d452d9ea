// Device set-up of the entry point. Every runtime call goes through the seam (gpu/runtime.h),
// so the same code runs on a real GPU and on the host backend.
#include "driver/device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kernels/kernels.h"

#include "gpu/runtime.h"

void print_last_cuda_error() {
  const cudaError_t e = cudaGetLastError();
  if (e != cudaSuccess) {
    std::printf("  cudaGetLastError() returned %d: %s\n", static_cast<int>(e),
                cudaGetErrorString(e));
  }
}

int cuda_cores_per_mp(int major, int minor) {
  if (major == 1) return 8;
  if (major == 2 && minor == 0) return 32;
  if (major == 2 && minor == 1) return 48;
  if (major == 3) return 192;
  if (major == 5) return 128;
  return 0;
}

int sieve_threads_for(int setting, int integrated, int multiprocessors) {
  if (setting > 0) return setting;
  // A discrete GPU keeps the one sieve thread. On a device that runs its kernels on the
  // host's own cores the CPU sieve costs up to a fifth of the testing (small factors, whose
  // test is cheap), and its threads get their share of the cores only beside the kernel
  // threads, which are as many as the cores: one sieve thread per two kernel threads up to
  // four sieve threads, then one more per eight kernel threads. Past that, the sieve threads
  // take cores from the kernels and feed them no faster: on 15 cores four sieve threads
  // gave about a fifth more than eight, at small and at large factors alike.
  if (integrated == 0) return 1;
  if (multiprocessors <= 4) return 1;
  return std::min((multiprocessors + 1) / 2, 4 + (multiprocessors - 8) / 8);
}

int threads_per_grid_for(int multiprocessors, int limit) {
  long long t = static_cast<long long>(multiprocessors) * THREADS_PER_BLOCK;
  while (2 * t <= limit)
    t *= 2;
  return static_cast<int>(t);
}

void format_cuda_version(int v, char *out, size_t size) {
  // 1000 * major + 10 * minor: 12080 is 12.8, 8000 is 8.0.
  std::snprintf(out, size, "%d.%d", v / 1000, (v % 1000) / 10);
}

static void print_version_line(const char *label, int v) {
  char text[32];
  format_cuda_version(v, text, sizeof text);
  std::printf("%s%s\n", label, text);
}

std::string describe_architectures(const char *list) {
  // CMake's form: "75-real;89" is machine code for 7.5 and 8.9 and PTX of 8.9, "all-major" and
  // the like are CMake's own words.
  std::string machine, ptx;
  const std::string all(list);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find_first_of("; ", start);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const size_t dash = entry.find('-');
    const std::string number = entry.substr(0, dash);
    const std::string kind = dash == std::string::npos ? "" : entry.substr(dash + 1);
    if (number.find_first_not_of("0123456789") != std::string::npos) {
      machine += (machine.empty() ? "" : ", ") + entry;
      continue;
    }
    if (kind != "virtual") machine += (machine.empty() ? "sm_" : ", sm_") + number;
    if (kind != "real") ptx += (ptx.empty() ? "compute_" : ", compute_") + number;
  }
  if (machine.empty() && ptx.empty()) return "no architecture";
  if (ptx.empty()) return machine;
  return (machine.empty() ? "" : machine + " and ") + "PTX for " + ptx;
}

static int check_versions(const mystuff_t *mystuff) {
  if (mystuff->verbosity >= 1) {
    std::printf("\nCUDA version info\n");
    print_version_line("  binary compiled for CUDA  ", KAVRIN_CUDA_BUILD_VERSION);
  }
  int runtime_version = 0, driver_version = 0;
  cudaRuntimeGetVersion(&runtime_version);
  cudaDriverGetVersion(&driver_version);
  if (mystuff->verbosity >= 1) {
    print_version_line("  CUDA runtime version      ", runtime_version);
    print_version_line("  CUDA driver version       ", driver_version);
  }
  if (driver_version < KAVRIN_CUDA_BUILD_VERSION) {
    std::printf("ERROR: current CUDA driver version is lower than the CUDA toolkit version used "
                "during compile!\n");
    std::printf("       Please update your graphics driver.\n");
    return 1;
  }
  if (runtime_version != KAVRIN_CUDA_BUILD_VERSION) {
    std::printf("ERROR: CUDA runtime version must match the CUDA toolkit version used during "
                "compile!\n");
    return 1;
  }
  return STARTUP_GO_ON;
}

// The binary holds machine code for some architectures and PTX of the newest, which the
// driver compiles for any newer card when it loads the kernels. A card older than all of
// them, or a driver too old for the PTX, has no usable image: say so here, before any
// launch would fail with a bare CUDA error.
static int check_kernel_image(const cudaDeviceProp &info) {
  cudaFuncAttributes attributes;
  const cudaError_t e =
      cudaFuncGetAttributes(&attributes, reinterpret_cast<const void *>(kavrin_95));
  if (e == cudaSuccess) return -1;
  if (e == cudaErrorNoKernelImageForDevice || e == cudaErrorInvalidDeviceFunction) {
    std::printf("ERROR: this binary holds no kernels that run on a device of compute capability "
                "%d.%d\n",
                info.major, info.minor);
    std::printf("       it was built for %s\n",
                describe_architectures(KAVRIN_CUDA_ARCHITECTURES).c_str());
  } else {
    std::printf("ERROR: cudaFuncGetAttributes() failed: the kernels cannot be loaded\n");
  }
  print_last_cuda_error();
  return 1;
}

static void describe_device(const cudaDeviceProp &info, int device) {
  int clock_khz = 0, memory_clock_khz = 0;
  cudaDeviceGetAttribute(&clock_khz, cudaDevAttrClockRate, device);
  cudaDeviceGetAttribute(&memory_clock_khz, cudaDevAttrMemoryClockRate, device);
  std::printf("\nCUDA device info\n");
  std::printf("  name                      %s\n", info.name);
  std::printf("  compute capability        %d.%d\n", info.major, info.minor);
  std::printf("  max threads per block     %d\n", info.maxThreadsPerBlock);
  std::printf("  max shared memory per MP  %d byte\n",
              static_cast<int>(info.sharedMemPerMultiprocessor));
  std::printf("  number of multiprocessors %d\n", info.multiProcessorCount);
  const int cores = cuda_cores_per_mp(info.major, info.minor);
  if (cores > 0) {
    std::printf("  CUDA cores per MP         %d\n", cores);
    std::printf("  CUDA cores - total        %d\n", cores * info.multiProcessorCount);
  }
  std::printf("  clock rate (CUDA cores)   %dMHz\n", clock_khz / 1000);
  std::printf("  memory clock rate:        %dMHz\n", memory_clock_khz / 1000);
  std::printf("  memory bus width:         %d bit\n", info.memoryBusWidth);
}

// Start-up step 11: streams, pinned and device candidate buffers, result buffers.
static int create_resources(mystuff_t *mystuff) {
  const size_t ktab_bytes = static_cast<size_t>(mystuff->threads_per_grid) * sizeof(unsigned int);
  for (int i = 0; i < mystuff->num_streams; ++i) {
    if (cudaStreamCreate(&mystuff->streams[i]) != cudaSuccess) {
      std::printf("ERROR: cudaStreamCreate() failed for stream %d\n", i);
      print_last_cuda_error();
      return 1;
    }
  }
  for (int i = 0; i < mystuff->num_streams + mystuff->cpu_streams; ++i) {
    if (cudaHostAlloc(&mystuff->h_ktab[i], ktab_bytes, 0) != cudaSuccess) {
      std::printf("ERROR: cudaHostAlloc(h_ktab[%d]) failed\n", i);
      print_last_cuda_error();
      return 1;
    }
  }
  for (int i = 0; i < mystuff->num_streams; ++i) {
    if (cudaMalloc(&mystuff->d_ktab[i], ktab_bytes) != cudaSuccess) {
      std::printf("ERROR: cudaMalloc(d_ktab1[%d]) failed\n", i);
      print_last_cuda_error();
      return 1;
    }
  }
  if (cudaHostAlloc(&mystuff->h_RES, RESULT_BYTES, 0) != cudaSuccess) {
    std::printf("ERROR: cudaHostAlloc(h_RES) failed\n");
    print_last_cuda_error();
    return 1;
  }
  if (cudaMalloc(&mystuff->d_RES, RESULT_BYTES) != cudaSuccess ||
      cudaMalloc(&mystuff->d_RES_next, RESULT_BYTES) != cudaSuccess) {
    std::printf("ERROR: cudaMalloc(d_RES) failed\n");
    print_last_cuda_error();
    return 1;
  }
  if (cudaStreamCreate(&mystuff->result_stream) != cudaSuccess) {
    std::printf("ERROR: cudaStreamCreate() failed for the result stream\n");
    print_last_cuda_error();
    return 1;
  }
  return STARTUP_GO_ON;
}

int setup_device(mystuff_t *mystuff, int device) {
  int status = check_versions(mystuff);
  if (status != STARTUP_GO_ON) return status;

  if (cudaSetDevice(device) != cudaSuccess) {
    std::printf("cudaSetDevice(%d) failed\n", device);
    print_last_cuda_error();
    return 1;
  }
  cudaDeviceProp info{};
  cudaGetDeviceProperties(&info, device);
  mystuff->cc_major = info.major;
  mystuff->cc_minor = info.minor;
  mystuff->shared_mem_per_mp = static_cast<unsigned int>(info.sharedMemPerMultiprocessor);
  mystuff->shared_mem_per_block = static_cast<unsigned int>(info.sharedMemPerBlockOptin);

  if (mystuff->verbosity >= 1) describe_device(info, device);

  if (info.major == 1 && info.minor == 0) {
    std::printf("Sorry, devices with compute capability 1.0 are not supported!\n");
    return 1;
  }
  if (info.maxThreadsPerBlock < THREADS_PER_BLOCK) {
    std::printf("\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n");
    return 1;
  }

  status = check_kernel_image(info);
  if (status >= 0) return status;

  // Without the flag waits spin on a CPU core instead of sleeping; the work is still right.
  const cudaError_t flags = cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync);
  if (flags != cudaSuccess) {
    cudaGetLastError(); // not the factoring's error: tf must not find it after a class
    std::printf("WARNING: cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync) returned %d: %s\n",
                static_cast<int>(flags), cudaGetErrorString(flags));
    std::printf("         waiting for the GPU may keep a CPU core busy\n");
  }
  if (mystuff->verbosity >= 1) std::printf("\nAutomatic parameters\n");

  mystuff->threads_per_grid =
      threads_per_grid_for(info.multiProcessorCount, mystuff->threads_per_grid_limit);
  if (mystuff->verbosity >= 1) {
    std::printf("  threads per grid          %d\n", mystuff->threads_per_grid);
  }
  if (mystuff->threads_per_grid % THREADS_PER_BLOCK != 0) {
    std::printf("ERROR: mystuff.threads_per_grid is _NOT_ a multiple of THREADS_PER_BLOCK\n");
    return 1;
  }

  std::srand(static_cast<unsigned int>(std::time(nullptr)));
  mystuff->selftest_offset = static_cast<unsigned int>(std::rand()) % SELFTEST_OFFSET_MODULUS;
  if (mystuff->verbosity >= 2) {
    std::printf("  random selftest offset    %d\n", static_cast<int>(mystuff->selftest_offset));
  }

  mystuff->device_shares_cores = info.integrated != 0 ? 1 : 0;
  mystuff->sieve_threads =
      sieve_threads_for(mystuff->sieve_threads_setting, info.integrated, info.multiProcessorCount);
  if (mystuff->verbosity >= 2)
    std::printf("  sieve threads             %d\n", mystuff->sieve_threads);

  return create_resources(mystuff);
}

void release_device_resources(mystuff_t *mystuff) {
  // Kernels of a class that was never read (a stop after the class before) may still run on
  // these buffers.
  cudaDeviceSynchronize();
  for (int i = 0; i < mystuff->num_streams; ++i)
    cudaStreamDestroy(mystuff->streams[i]);
  if (mystuff->result_stream != nullptr) cudaStreamDestroy(mystuff->result_stream);
  cudaFree(mystuff->d_RES);
  cudaFree(mystuff->d_RES_next);
  cudaFreeHost(mystuff->h_RES);
  for (int i = 0; i < mystuff->num_streams + mystuff->cpu_streams; ++i) {
    cudaFreeHost(mystuff->h_ktab[i]);
  }
  for (int i = 0; i < mystuff->num_streams; ++i)
    cudaFree(mystuff->d_ktab[i]);
}

void release_gpu_sieve_buffers(mystuff_t *mystuff) {
  if (mystuff->d_sieve_bits) cudaFree(mystuff->d_sieve_bits);
  if (mystuff->d_pinfo) cudaFree(mystuff->d_pinfo);
  if (mystuff->d_rowinfo) cudaFree(mystuff->d_rowinfo);
  mystuff->d_sieve_bits = mystuff->d_pinfo = mystuff->d_rowinfo = nullptr;
}
