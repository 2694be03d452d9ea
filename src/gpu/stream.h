// The GPU stream handle alone: the type of cudaStream_t without the runtime's declarations,
// for records that hold streams but leave the runtime calls to others (the run-state record).
// gpu/runtime.h checks that it is the runtime's own type.
#pragma once

#if defined(KAVRIN_BACKEND_CUDA)
struct CUstream_st;
using gpu_stream_t = CUstream_st *; // the toolkit's cudaStream_t
#elif defined(KAVRIN_BACKEND_HOST)
struct kavrin_host_stream;
using gpu_stream_t = kavrin_host_stream *;
#else
#error "no GPU backend: the build defines KAVRIN_BACKEND_HOST or KAVRIN_BACKEND_CUDA"
#endif
