// Host backend: the per-worker pool of guarded fiber stacks (see stack_pool.h).
#include "gpu/host/stack_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <vector>

namespace kavrin::host {

namespace {

std::size_t page_bytes() {
  static const std::size_t p = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return p;
}

// Stacks that are free for reuse. Stacks go back to the pool of the worker that freed them;
// fibers never move between workers, so that is the one that mapped them.
thread_local std::vector<boost::context::stack_context> free_stacks;
thread_local unsigned stacks_mapped = 0;

// Stacks of equal size put their tops, where each fiber keeps its hottest data, at the same
// offset within a page, and so in the same few sets of the L1 cache: blocks of 256 threads
// at a barrier then miss in the cache all the time. Moving each new stack's top down by a
// different multiple of the cache line spreads them over all the sets.
constexpr std::size_t cache_line = 64;
std::size_t colour_of(unsigned n) {
  return (n * 37u % 64u) * cache_line;
}

} // namespace

boost::context::stack_context pooled_stack::allocate() {
  if (!free_stacks.empty()) {
    const boost::context::stack_context sc = free_stacks.back();
    free_stacks.pop_back();
    return sc;
  }
  boost::context::stack_context sc;
  const std::size_t guard = page_bytes();
  void *base = mmap(nullptr, guard + fiber_stack_bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  if (mprotect(base, guard, PROT_NONE) != 0) {
    munmap(base, guard + fiber_stack_bytes);
    throw std::bad_alloc();
  }
  const std::size_t colour = colour_of(stacks_mapped++);
  sc.sp = static_cast<char *>(base) + guard + fiber_stack_bytes - colour;
  sc.size = fiber_stack_bytes - colour;
  return sc;
}

void pooled_stack::deallocate(boost::context::stack_context &sc) noexcept {
  free_stacks.push_back(sc);
}

} // namespace kavrin::host
