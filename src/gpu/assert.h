// KAVRIN_ASSERT(condition): a check of a stated range or bound, in kernels and host code
// alike, compiled in Debug builds (KAVRIN_ASSERTS, set by the build for the Debug
// configuration) and nothing at all otherwise (the condition is not evaluated).
//  - device code (nvcc's device pass): a message with the condition, its place and the
//    failing block and thread, then a trap, which ends the launch with an error that the next
//    synchronising call returns, as a real device fault would;
//  - everything else (the host backend's kernels, host code of both backends): the message on
//    stderr, then abort().
#pragma once

#if !defined(KAVRIN_ASSERTS)

#define KAVRIN_ASSERT(condition) ((void)sizeof((condition) ? 1 : 0))

#elif defined(__CUDA_ARCH__)

#include <cstdio>
#define KAVRIN_ASSERT(condition)                                                                   \
  ((condition) ? (void)0                                                                           \
               : (printf("%s:%d: KAVRIN_ASSERT failed: %s (block %u, thread %u)\n", __FILE__,      \
                         __LINE__, #condition, blockIdx.x, threadIdx.x),                           \
                  __trap()))

#else

#include <cstdio>
#include <cstdlib>

namespace kavrin {
[[noreturn]] inline void assert_failed(const char *condition, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: KAVRIN_ASSERT failed: %s\n", file, line, condition);
  std::abort();
}
} // namespace kavrin

#define KAVRIN_ASSERT(condition)                                                                   \
  ((condition) ? (void)0 : kavrin::assert_failed(#condition, __FILE__, __LINE__))

#endif
