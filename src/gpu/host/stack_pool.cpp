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

// Stack tops of stacks that are free for reuse. Stacks go back to the pool of the worker
// that freed them; fibers never move between workers, so that is the one that mapped them.
thread_local std::vector<void *> free_stacks;

} // namespace

boost::context::stack_context pooled_stack::allocate() {
  boost::context::stack_context sc;
  sc.size = fiber_stack_bytes;
  if (!free_stacks.empty()) {
    sc.sp = free_stacks.back();
    free_stacks.pop_back();
    return sc;
  }
  const std::size_t guard = page_bytes();
  void *base = mmap(nullptr, guard + fiber_stack_bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  if (mprotect(base, guard, PROT_NONE) != 0) {
    munmap(base, guard + fiber_stack_bytes);
    throw std::bad_alloc();
  }
  sc.sp = static_cast<char *>(base) + guard + fiber_stack_bytes;
  return sc;
}

void pooled_stack::deallocate(boost::context::stack_context &sc) noexcept {
  free_stacks.push_back(sc.sp);
}

} // namespace kavrin::host
