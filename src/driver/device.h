// CUDA version checks, device selection and description, the automatic parameters, and the
// GPU streams and buffers of a run.
#pragma once

#include <cstddef>
#include <string>

#include "driver/startup_status.h"
#include "state/mystuff.h"

// Asks the runtime for its last error and prints it, if there is one.
void print_last_cuda_error();

// CUDA cores per multiprocessor for the compute capabilities where the figure is known,
// 0 where the description leaves the two core lines out.
int cuda_cores_per_mp(int major, int minor);

// Largest multiprocessors * THREADS_PER_BLOCK * 2^n (n >= 0) not above the limit; never
// below multiprocessors * THREADS_PER_BLOCK.
// Host threads for the CPU sieve: the SieveThreads setting, or for 0, on a device that shares
// the host's cores (integrated) with more than four, one per two kernel threads up to four,
// then one more per eight kernel threads; else one.
int sieve_threads_for(int setting, int integrated, int multiprocessors);
int threads_per_grid_for(int multiprocessors, int limit);

// A CUDA version number (1000 * major + 10 * minor) as "major.minor".
void format_cuda_version(int version, char *out, size_t size);

// The architectures a cuda binary was built for, from CMake's list ("75-real;89"), as a
// message names them: "sm_75, sm_89 and PTX for compute_89".
std::string describe_architectures(const char *cmake_list);

// Version block, device selection and description, automatic parameters, resources:
// start-up steps 5 to 11. Returns STARTUP_GO_ON to go on, else the exit status (message printed).
int setup_device(mystuff_t *mystuff, int device);

// Releases the streams and buffers setup_device created.
void release_device_resources(mystuff_t *mystuff);

// Releases the three GPU sieve buffers; null ones (GPU sieve not set up) are skipped.
void release_gpu_sieve_buffers(mystuff_t *mystuff);
