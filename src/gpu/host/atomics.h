// Host backend: CUDA's atomic functions as real atomics on ordinary memory, since the
// blocks of a launch run on several workers at once. Like the GPU's, they are relaxed:
// ordering beyond the one location needs __threadfence().
#pragma once

#include <atomic>

namespace kavrin::host {

template <class T> inline std::atomic_ref<T> atom(T *address) {
  return std::atomic_ref<T>(*address);
}

// Read-modify-write through a compare-and-swap loop, for the operations the standard
// library has no fetch_ form of.
template <class T, class F> inline T atomic_update(T *address, F next) {
  std::atomic_ref<T> a(*address);
  T old = a.load(std::memory_order_relaxed);
  while (!a.compare_exchange_weak(old, next(old), std::memory_order_relaxed)) {
  }
  return old;
}

} // namespace kavrin::host

#define KAVRIN_HOST_ATOMIC_FETCH(name, op, type)                                                   \
  inline type name(type *address, type val) {                                                      \
    return kavrin::host::atom(address).op(val, std::memory_order_relaxed);                         \
  }

KAVRIN_HOST_ATOMIC_FETCH(atomicAdd, fetch_add, int)
KAVRIN_HOST_ATOMIC_FETCH(atomicAdd, fetch_add, unsigned int)
KAVRIN_HOST_ATOMIC_FETCH(atomicAdd, fetch_add, unsigned long long)
KAVRIN_HOST_ATOMIC_FETCH(atomicSub, fetch_sub, int)
KAVRIN_HOST_ATOMIC_FETCH(atomicSub, fetch_sub, unsigned int)
KAVRIN_HOST_ATOMIC_FETCH(atomicAnd, fetch_and, int)
KAVRIN_HOST_ATOMIC_FETCH(atomicAnd, fetch_and, unsigned int)
KAVRIN_HOST_ATOMIC_FETCH(atomicAnd, fetch_and, unsigned long long)
KAVRIN_HOST_ATOMIC_FETCH(atomicOr, fetch_or, int)
KAVRIN_HOST_ATOMIC_FETCH(atomicOr, fetch_or, unsigned int)
KAVRIN_HOST_ATOMIC_FETCH(atomicOr, fetch_or, unsigned long long)
KAVRIN_HOST_ATOMIC_FETCH(atomicXor, fetch_xor, int)
KAVRIN_HOST_ATOMIC_FETCH(atomicXor, fetch_xor, unsigned int)
KAVRIN_HOST_ATOMIC_FETCH(atomicXor, fetch_xor, unsigned long long)
KAVRIN_HOST_ATOMIC_FETCH(atomicExch, exchange, int)
KAVRIN_HOST_ATOMIC_FETCH(atomicExch, exchange, unsigned int)
KAVRIN_HOST_ATOMIC_FETCH(atomicExch, exchange, unsigned long long)
KAVRIN_HOST_ATOMIC_FETCH(atomicExch, exchange, float)

#undef KAVRIN_HOST_ATOMIC_FETCH

// Block-scoped atomics (atomic_block on the GPU: atomic among the threads of one block, as for
// shared memory). The threads of a block run as fibers on one worker and switch only at
// barriers and at their end, so no other thread of the block can come between the read and
// the write: a plain update is exact here, and much cheaper than a locked instruction.
#define KAVRIN_HOST_ATOMIC_BLOCK(name, op, type)                                                   \
  inline type name(type *address, type val) {                                                      \
    const type old = *address;                                                                     \
    *address = old op val;                                                                         \
    return old;                                                                                    \
  }

KAVRIN_HOST_ATOMIC_BLOCK(atomicAdd_block, +, int)
KAVRIN_HOST_ATOMIC_BLOCK(atomicAdd_block, +, unsigned int)
KAVRIN_HOST_ATOMIC_BLOCK(atomicAnd_block, &, unsigned int)
KAVRIN_HOST_ATOMIC_BLOCK(atomicOr_block, |, unsigned int)

#undef KAVRIN_HOST_ATOMIC_BLOCK

// kavrin_clear_bit_block (device.h) without a branch on the hit: a miss ands some word of the
// array with all ones. For the large primes of a sieve a hit is a coin toss that the branch
// predictor loses, which cost the host more than the few extra stores.
template <unsigned int BITS>
inline void kavrin_clear_bit_block(unsigned int *words, unsigned int bit) {
  static_assert(BITS % 32u == 0u && (BITS & (BITS - 1u)) == 0u, "a power of two of words");
  const unsigned int hit = bit < BITS ? ~0u : 0u;
  words[(bit >> 5) & (BITS / 32u - 1u)] &= ~((1u << (bit & 31u)) & hit);
}

inline float atomicAdd(float *address, float val) {
  return kavrin::host::atomic_update(address, [val](float old) { return old + val; });
}

#define KAVRIN_HOST_ATOMIC_MINMAX(type)                                                            \
  inline type atomicMin(type *address, type val) {                                                 \
    return kavrin::host::atomic_update(address,                                                    \
                                       [val](type old) { return val < old ? val : old; });         \
  }                                                                                                \
  inline type atomicMax(type *address, type val) {                                                 \
    return kavrin::host::atomic_update(address,                                                    \
                                       [val](type old) { return val > old ? val : old; });         \
  }

KAVRIN_HOST_ATOMIC_MINMAX(int)
KAVRIN_HOST_ATOMIC_MINMAX(unsigned int)
KAVRIN_HOST_ATOMIC_MINMAX(long long)
KAVRIN_HOST_ATOMIC_MINMAX(unsigned long long)

#undef KAVRIN_HOST_ATOMIC_MINMAX

// ((old >= val) ? 0 : (old + 1)): a counter that wraps after val.
inline unsigned int atomicInc(unsigned int *address, unsigned int val) {
  return kavrin::host::atomic_update(
      address, [val](unsigned int old) { return old >= val ? 0u : old + 1u; });
}

// (((old == 0) || (old > val)) ? val : (old - 1)).
inline unsigned int atomicDec(unsigned int *address, unsigned int val) {
  return kavrin::host::atomic_update(
      address, [val](unsigned int old) { return (old == 0u || old > val) ? val : old - 1u; });
}

#define KAVRIN_HOST_ATOMIC_CAS(type)                                                               \
  inline type atomicCAS(type *address, type compare, type val) {                                   \
    kavrin::host::atom(address).compare_exchange_strong(compare, val, std::memory_order_relaxed);  \
    return compare;                                                                                \
  }

KAVRIN_HOST_ATOMIC_CAS(int)
KAVRIN_HOST_ATOMIC_CAS(unsigned int)
KAVRIN_HOST_ATOMIC_CAS(unsigned long long)

#undef KAVRIN_HOST_ATOMIC_CAS

// All memory operations of the calling thread before the fence are seen by every other
// thread before any after it. The fibers of one block share one worker thread, so within
// the block a compiler barrier is all the fence needs to be.
inline void __threadfence() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
inline void __threadfence_block() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
