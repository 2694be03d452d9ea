// Sieve threads: several host threads sieve one class at once, so that the CPU sieve keeps
// up with kernels that run on every core. The class's blocks are cut into chunks of
// CHUNK_BLOCKS consecutive blocks (a filler's round); thread t sieves chunks t, t + T,
// t + 2T, ... with its own filler and copy of the primes' first positions, which after each
// chunk move on by the (T - 1) chunks the others sieve. Finished chunks wait as bit arrays in
// a ring of RING_CHUNKS_PER_THREAD * T slots, and the caller's thread takes their blocks in
// order and reads them out as it reads its own, so a grid holds exactly the offsets one
// thread would give. Only the caller's thread reads the class state the pool shares
// (sieve_list, the pattern), and it rebuilds that state only after sieve_pool_stop_class()
// has parked every thread.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sieve/block_filler.h"

using namespace cpu_sieve;

namespace {

// Runs short enough that the first grid of a class comes from several threads at once, long
// enough that moving the positions on costs little beside the sieving.
constexpr int CHUNK_BLOCKS = ROUND_BLOCKS;
constexpr int64_t CHUNK_BITS = ROUND_BITS;

// Chunks each thread may sieve ahead of the caller. Four (with four threads about 2.6 million
// survivors at small factors, two and a half grids of a million) let the threads use the
// moments their cores are free while the kernels have work queued, instead of leaving the
// kernels without work when the class run next needs several grids at once.
constexpr int RING_CHUNKS_PER_THREAD = 4;

struct chunk {
  int64_t index = -1;                                               // the chunk held, -1: free
  std::vector<uint32_t> words = std::vector<uint32_t>(ROUND_WORDS); // its blocks, sieved
};

struct pool_state {
  int threads = 1;
  std::vector<std::thread> workers;
  std::mutex m;
  std::condition_variable work_cv;  // workers wait for a class or a free slot
  std::condition_variable ready_cv; // the caller waits for the chunk it needs
  std::condition_variable idle_cv;  // the caller waits for the workers to park
  bool quit = false;
  unsigned int generation = 0; // counts classes started; a change ends the current one
  bool class_open = false;
  int sieve_limit = 0;
  int busy = 0; // workers inside the current class
  std::vector<chunk> ring;
  // The caller's position: the chunk being read and its next block.
  int64_t read_chunk = 0;
  int read_block = 0;
};

// Never destroyed: a process that exits with the threads waiting must not destroy what
// they wait on.
pool_state &pool = *new pool_state;

// (first - dist) mod p for first in [0, p) and dist_mod = dist mod p.
inline int32_t moved_back(int32_t first, int32_t dist_mod, int32_t p) {
  const int32_t d = first - dist_mod;
  return d < 0 ? d + p : d;
}

void worker(int t) {
  char name[16];
  std::snprintf(name, sizeof name, "kavrin-sieve%d", t);
  pthread_setname_np(pthread_self(), name);
  std::vector<int32_t> first(SIEVE_PRIMES_MAX);
  block_filler filler;
  unsigned int seen = 0;
  std::unique_lock lock(pool.m);
  for (;;) {
    pool.work_cv.wait(lock,
                      [&] { return pool.quit || (pool.class_open && pool.generation != seen); });
    if (pool.quit) return;
    seen = pool.generation;
    const int limit = pool.sieve_limit;
    const int T = pool.threads;
    ++pool.busy;
    lock.unlock();
    // This thread's start, chunk t, from the class's positions; it skips T - 1 chunks.
    for (int i = SIEVE_CLASS_PRIMES; i < limit; ++i) {
      const int32_t p = sieve_list[i];
      first[i] = moved_back(k_init[i], static_cast<int32_t>((t * CHUNK_BITS) % p), p);
    }
    filler.start(first.data(), limit, (T - 1) * CHUNK_BITS);
    for (int64_t c = t;; c += T) {
      chunk &slot = pool.ring[static_cast<std::size_t>(c % (RING_CHUNKS_PER_THREAD * T))];
      lock.lock();
      pool.work_cv.wait(lock, [&] { return pool.generation != seen || slot.index < 0; });
      if (pool.generation != seen) break;
      lock.unlock();
      // The slot is free and belongs to this thread until it is published.
      filler.fill_round(slot.words.data());
      lock.lock();
      const bool current = pool.generation == seen;
      if (current) slot.index = c;
      lock.unlock();
      if (!current) {
        lock.lock();
        break;
      }
      pool.ready_cv.notify_one();
    }
    if (--pool.busy == 0) pool.idle_cv.notify_all();
  }
}

void stop_workers() {
  {
    std::lock_guard lock(pool.m);
    pool.quit = true;
  }
  pool.work_cv.notify_all();
  for (std::thread &w : pool.workers)
    w.join();
  pool.workers.clear();
  pool.quit = false;
}

} // namespace

namespace cpu_sieve {

bool sieve_pool_active() {
  return pool.threads > 1;
}

void sieve_pool_stop_class() {
  if (!sieve_pool_active()) return;
  std::unique_lock lock(pool.m);
  pool.class_open = false;
  ++pool.generation;
  pool.work_cv.notify_all();
  pool.idle_cv.wait(lock, [] { return pool.busy == 0; });
}

void sieve_pool_start_class(int sieve_limit) {
  if (!sieve_pool_active()) return;
  {
    std::lock_guard lock(pool.m);
    for (chunk &c : pool.ring)
      c.index = -1;
    pool.sieve_limit = sieve_limit;
    pool.read_chunk = 0;
    pool.read_block = 0;
    pool.class_open = true;
    ++pool.generation;
  }
  pool.work_cv.notify_all();
}

uint32_t *sieve_pool_take_block() {
  const auto slot_of = [](int64_t c) -> chunk & {
    return pool.ring[static_cast<std::size_t>(c % (RING_CHUNKS_PER_THREAD * pool.threads))];
  };
  // The chunk read to its end is handed back only now: its last block was read out in place
  // until this call.
  if (pool.read_block == CHUNK_BLOCKS) {
    {
      std::lock_guard lock(pool.m);
      slot_of(pool.read_chunk).index = -1;
    }
    pool.work_cv.notify_all();
    ++pool.read_chunk;
    pool.read_block = 0;
  }
  chunk &slot = slot_of(pool.read_chunk);
  if (pool.read_block == 0) {
    std::unique_lock lock(pool.m);
    pool.ready_cv.wait(lock, [&] { return slot.index == pool.read_chunk; });
  }
  return slot.words.data() + pool.read_block++ * SIEVE_ALLOC_WORDS;
}

} // namespace cpu_sieve

void sieve_set_threads(int threads) {
  if (threads < 1) threads = 1;
  if (threads == pool.threads) return;
  // The class the pool was on is gone with it, and so is a block still open in its ring: the
  // next class starts afresh.
  class_started_early = false;
  sieve_position = SIEVE_SIZE;
  sieve_block = sieve_block_store;
  sieve_pool_stop_class();
  stop_workers();
  pool.threads = threads;
  pool.ring.assign(threads > 1 ? static_cast<std::size_t>(RING_CHUNKS_PER_THREAD * threads) : 0u,
                   chunk{});
  pool.class_open = false;
  for (int t = 0; t < threads && threads > 1; ++t)
    pool.workers.emplace_back(worker, t);
}

int sieve_threads() {
  return pool.threads;
}
