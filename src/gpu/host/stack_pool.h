// Host backend: fiber stacks for the CUDA threads of a block. Each worker keeps the stacks
// its blocks have used and hands them out again, so starting a fiber costs no system call.
// Every stack has an inaccessible guard page below it: an overflow faults instead of
// silently overwriting the neighbouring stack.
#pragma once

#include <boost/context/stack_context.hpp>

namespace kavrin::host {

// Usable stack per CUDA thread. Address space only: pages are committed when touched.
constexpr std::size_t fiber_stack_bytes = 256 * 1024;

// A Boost.Context stack allocator over the calling thread's pool; throws std::bad_alloc
// when no new stack can be mapped.
struct pooled_stack {
  boost::context::stack_context allocate();
  void deallocate(boost::context::stack_context &sc) noexcept;
};

} // namespace kavrin::host
