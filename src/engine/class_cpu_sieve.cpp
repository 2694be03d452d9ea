// The class run with the CPU sieve. The host sieves grids of threads_per_grid candidates into
// pinned buffers while the device copies and tests earlier grids on num_streams streams:
//   - up to cpu_streams sieved grids wait in ready_queue for a stream;
//   - a stream's previous host buffer is free again only once the stream is idle, so no
//     buffer is refilled while its copy is in flight, and d_ktab[s] is refilled only by
//     stream s when it is idle, so no kernel reads a buffer being overwritten.
// Sieving has priority: while there is room and candidates are left, every iteration sieves
// one grid and then gives each idle stream one waiting grid, the one sieved last first.
// When there is nothing to sieve and no stream is idle, the loop polls the streams, sleeps
// (AllowSleep) or, on a device that runs on the host's own cores, blocks on the stream that
// was given work first: polling there would take a core from the kernels.
//
// Once the last grid of the class is sieved, the host sieves the first grids of the next
// class (mystuff->next_class_k) into the free buffers while the device still works on this
// one, and gives them to the streams that this class no longer needs, so that the device
// does not run dry at every class border. They count their factors in the second result
// buffer, d_RES_next, cleared first. The class is done when every stream has been seen idle
// after its last kernel of the class; its results are read then, on the result stream, while
// the next class's kernels run, so each class's factors are still read after all its kernels
// and before those of the next. The next class run takes over the grids, launched or
// waiting, with the buffers' places, and swaps the result buffers. A class run that is not
// for that class (a stop, a class run again, another range) waits for the device and drops
// them, and starts its sieve afresh.
#include <algorithm>
#include <cstdio>

#include "diag/timer.h"
#include "engine/class_run.h"
#include "kernels/kernel_launch.h"
#include "kernels/kernel_ids.h"
#include "sieve/sieve.h"

namespace {

// The grids of a class that the class run before it sieved, with the places of all host
// buffers at its end, and where the class's sieve goes on.
struct carried_grids {
  bool valid = false;
  // The run the grids are for: they are used only by a run with all of these the same.
  unsigned int exponent = 0;
  uint64_t k_start = 0, k_max = 0;
  int sieve_primes = 0, threads_per_grid = 0, num_streams = 0, cpu_streams = 0;
  int stream_buffer[NUM_STREAMS_MAX] = {};
  int ready_queue[CPU_STREAMS_MAX] = {}; // the first `grids` hold the grids, in sieve order
  uint64_t ready_k[CPU_STREAMS_MAX] = {};
  int grids = 0;  // sieved and waiting for a stream
  int sieved = 0; // all grids of the class sieved so far, those launched included
  uint64_t k = 0; // the k of the class's next grid
  // Kernels of the class already queued: the launch number of the last one per stream (0:
  // none), and the count of launches so far.
  uint64_t launch_number[NUM_STREAMS_MAX] = {};
  uint64_t launches = 0;
  bool launched = false; // some were launched, into the cleared d_RES_next
};

carried_grids carried;

bool carried_for(const mystuff_t *m, uint64_t k_start) {
  return carried.valid && carried.exponent == m->exponent && carried.k_start == k_start &&
         carried.sieve_primes == m->sieve_primes &&
         carried.threads_per_grid == m->threads_per_grid && carried.num_streams == m->num_streams &&
         carried.cpu_streams == m->cpu_streams;
}

} // namespace

namespace {

// Drops what the run before carried: its kernels (for a class that is not run now) must be
// done before their buffers are used again.
bool drop_carried() {
  const bool launched = carried.valid && carried.launched;
  carried.valid = false;
  return !launched || cudaDeviceSynchronize() == cudaSuccess;
}

} // namespace

void sieve_start_class_for(const mystuff_t *mystuff, uint64_t k_start) {
  // The run before sieved the first grids of this class already: its sieve goes on there.
  if (carried_for(mystuff, k_start)) return;
  // A device error stays pending for the class run, which then fails.
  drop_carried();
  sieve_start_class(mystuff->exponent, k_start, mystuff->sieve_primes);
}

namespace {

// The CPU waits for the device more than this: the sieve is too fast, sieve deeper.
constexpr float WAIT_RAISE_PCT = 6.0f;
// Less than this: the device waits for the sieve, sieve less deeply.
constexpr float WAIT_LOWER_PCT = 2.0f;

// With AllowSleep, a wait for a stream sleeps 1 ms first, then half as long again each
// time up to half a second, until a stream is free.
constexpr unsigned int SLEEP_FIRST_US = 1000;
constexpr unsigned int SLEEP_MAX_US = 500000;

} // namespace

int tuned_sieve_primes(int sieve_primes, float cpu_wait_pct, int limit, int minimum) {
  if (cpu_wait_pct > WAIT_RAISE_PCT && sieve_primes < limit) {
    sieve_primes = std::min(sieve_primes * 9 / 8, limit);
  }
  if (cpu_wait_pct < WAIT_LOWER_PCT && sieve_primes > minimum) {
    sieve_primes = std::max(sieve_primes * 7 / 8, minimum);
  }
  return sieve_primes;
}

int run_class_cpu_sieve(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff, int kernel) {
  const int num_streams = mystuff->num_streams;
  const int cpu_streams = mystuff->cpu_streams;
  const int tpg = mystuff->threads_per_grid;
  const size_t bytes = static_cast<size_t>(tpg) * sizeof(unsigned int);
  const unsigned int blocks =
      static_cast<unsigned int>((tpg + THREADS_PER_BLOCK - 1) / THREADS_PER_BLOCK);

  timeval32 class_timer, wait_timer;
  timer_start(&class_timer);

  int stream_buffer[NUM_STREAMS_MAX];
  int ready_queue[CPU_STREAMS_MAX];
  uint64_t ready_k[CPU_STREAMS_MAX];
  int ready = 0;
  int sieved = 0;
  uint64_t k = k_start;
  // Per stream the launch number of its last kernel of this class not yet seen finished (0:
  // none); the numbers order the launches for the blocking wait.
  uint64_t class_pending[NUM_STREAMS_MAX] = {};
  uint64_t launches = 0;
  bool failed = false;
  bool cleared = false; // d_RES holds this class's clear: its kernels may be launched
  if (carried_for(mystuff, k_start) && carried.k_max == k_max) {
    std::copy_n(carried.stream_buffer, num_streams, stream_buffer);
    std::copy_n(carried.ready_queue, cpu_streams, ready_queue);
    std::copy_n(carried.ready_k, cpu_streams, ready_k);
    ready = carried.grids;
    sieved = carried.sieved;
    k = carried.k;
    std::copy_n(carried.launch_number, num_streams, class_pending);
    launches = carried.launches;
    cleared = carried.launched;
    carried.valid = false;
  } else {
    // Grids for another range: the sieve was left after them.
    const bool restart = carried_for(mystuff, k_start);
    failed = !drop_carried();
    if (restart) sieve_start_class(mystuff->exponent, k_start, mystuff->sieve_primes);
    for (int s = 0; s < num_streams; ++s)
      stream_buffer[s] = s;
    for (int j = 0; j < cpu_streams; ++j)
      ready_queue[j] = num_streams + j;
  }
  uint64_t sieve_wait_us = 0;
  unsigned int sleep_us = SLEEP_FIRST_US;

  // The next class's grids sieved here wait at the top of ready_queue: ready_queue[cpu_streams
  // - 1 - j] holds the j-th, from next_ready_k[j]; the one sieved last goes to a stream first.
  // next_k is where the next one starts; next_pending[s] is the launch number of stream s's
  // last kernel of the next class (0: none).
  const uint64_t next_start = mystuff->next_class_k;
  int next_grids = 0, next_sieved = 0;
  uint64_t next_k = next_start;
  uint64_t next_ready_k[CPU_STREAMS_MAX];
  uint64_t next_pending[NUM_STREAMS_MAX] = {};
  bool next_cleared = false;

  const start_power_t power = make_start_power(mystuff->exponent, mystuff->bit_min);

  // The default stream orders the clear before every kernel of this class (the device is
  // idle here: nothing was launched ahead).
  if (!failed && !cleared) {
    failed = cudaMemsetAsync(mystuff->d_RES, 0, sizeof(unsigned int), nullptr) != cudaSuccess;
  }
  timer_start(&wait_timer);

  const auto class_done = [&] {
    return std::none_of(class_pending, class_pending + num_streams,
                        [](uint64_t n) { return n != 0; });
  };

  while (!failed) {
    // The next class may be sieved into a free buffer while this one's kernels run.
    const bool next_fits =
        k > k_max && next_start != 0 && next_k <= k_max && ready + next_grids < cpu_streams;
    if (k <= k_max && ready < cpu_streams) {
      sleep_us = SLEEP_FIRST_US;
      if (sieved > num_streams) sieve_wait_us += timer_elapsed_us(&wait_timer);
      const int idx = ready_queue[ready];
      sieve_next_grid(tpg, mystuff->h_ktab[idx], mystuff->sieve_primes);
      ready_k[ready] = k;
      ++ready;
      ++sieved;
      k += (static_cast<uint64_t>(mystuff->h_ktab[idx][tpg - 1]) + 1) * CLASS_MODULUS;
      // The last grid is sieved: the sieve threads go on with the next class while the
      // kernels finish this one.
      if (k > k_max && next_start != 0) {
        sieve_start_class_early(mystuff->exponent, next_start, mystuff->sieve_primes);
      }
      timer_start(&wait_timer);
    } else if (k > k_max && ready == 0 && class_done()) {
      break; // every kernel of the class has finished
    } else if (next_fits) {
      // This class's start of the sieve on the next one (kept from the early start).
      if (next_sieved == 0) sieve_start_class(mystuff->exponent, next_start, mystuff->sieve_primes);
      const int idx = ready_queue[cpu_streams - 1 - next_grids];
      sieve_next_grid(tpg, mystuff->h_ktab[idx], mystuff->sieve_primes);
      next_ready_k[next_grids++] = next_k;
      ++next_sieved;
      next_k += (static_cast<uint64_t>(mystuff->h_ktab[idx][tpg - 1]) + 1) * CLASS_MODULUS;
    } else if (mystuff->allow_sleep == 1) {
      my_usleep(sleep_us);
      sleep_us = std::min(sleep_us * 3 / 2, SLEEP_MAX_US);
    } else if (mystuff->device_shares_cores == 1) {
      // The stream that was given its last unfinished kernel first: of all, when a grid
      // waits for a stream, else of those that still work on this class.
      const bool grid_waits = ready > 0 || (k > k_max && next_grids > 0);
      const auto last = [&](int t) {
        return grid_waits ? std::max(class_pending[t], next_pending[t]) : class_pending[t];
      };
      int s = -1;
      for (int t = 0; t < num_streams; ++t) {
        if (last(t) != 0 && (s < 0 || last(t) < last(s))) s = t;
      }
      if (s >= 0 && cudaStreamSynchronize(mystuff->streams[s]) != cudaSuccess) failed = true;
    }

    for (int s = 0; s < num_streams && !failed; ++s) {
      // Past this class's last grid a stream that is idle may take a grid of the next class.
      const bool next_waits = k > k_max && ready == 0 && next_grids > 0;
      if (ready == 0 && !next_waits && class_pending[s] == 0) continue;
      // "Not ready" is the one busy answer. Any other error is a device fault (an illegal
      // address, a watchdog timeout), which a GPU then reports for every call: stop.
      const cudaError_t state = cudaStreamQuery(mystuff->streams[s]);
      if (state == cudaErrorNotReady) continue;
      if (state != cudaSuccess) {
        failed = true;
        break;
      }
      class_pending[s] = next_pending[s] = 0;
      int idx;
      uint64_t kk;
      unsigned int *res = mystuff->d_RES;
      if (ready > 0) {
        --ready;
        idx = ready_queue[ready];
        kk = ready_k[ready];
        ready_queue[ready] = stream_buffer[s];
      } else if (next_waits) {
        // Before the first kernel of the next class, its result buffer is cleared. Its last
        // class was read before this run began, and nothing else writes to it.
        if (!next_cleared) {
          failed = cudaMemsetAsync(mystuff->d_RES_next, 0, sizeof(unsigned int),
                                   mystuff->result_stream) != cudaSuccess ||
                   cudaStreamSynchronize(mystuff->result_stream) != cudaSuccess;
          if (failed) break;
          next_cleared = true;
        }
        const int pos = cpu_streams - next_grids;
        idx = ready_queue[pos];
        kk = next_ready_k[--next_grids];
        ready_queue[pos] = stream_buffer[s];
        res = mystuff->d_RES_next;
      } else {
        continue;
      }
      stream_buffer[s] = idx;
      (res == mystuff->d_RES ? class_pending : next_pending)[s] = ++launches;
      failed =
          cudaMemcpyAsync(mystuff->d_ktab[s], mystuff->h_ktab[idx], bytes, cudaMemcpyHostToDevice,
                          mystuff->streams[s]) != cudaSuccess ||
          launch_cpu_sieve_kernel(kernel, blocks, mystuff->streams[s], mystuff->exponent, kk,
                                  mystuff->d_ktab[s], power, res, mystuff->bit_min) != cudaSuccess;
    }
  }

  // With nothing of the next class launched the device is idle from here on; after a
  // failure nothing of it is left running.
  if ((failed || !next_cleared) && cudaDeviceSynchronize() != cudaSuccess) {
    std::printf("per class final cudaThreadSynchronize failed!\n");
    failed = true;
  }
  // The error stays pending for tf, which ends the range with it.
  if (failed) return CLASS_DEVICE_ERROR;
  if (next_sieved > 0) {
    carried.valid = true;
    carried.exponent = mystuff->exponent;
    carried.k_start = next_start;
    carried.k_max = k_max;
    carried.sieve_primes = mystuff->sieve_primes;
    carried.threads_per_grid = tpg;
    carried.num_streams = num_streams;
    carried.cpu_streams = cpu_streams;
    std::copy_n(stream_buffer, num_streams, carried.stream_buffer);
    // The waiting grids first, in sieve order, then the free buffers (ready is 0 here).
    for (int j = 0; j < next_grids; ++j) {
      carried.ready_queue[j] = ready_queue[cpu_streams - 1 - j];
      carried.ready_k[j] = next_ready_k[j];
    }
    std::copy_n(ready_queue, cpu_streams - next_grids, carried.ready_queue + next_grids);
    carried.grids = next_grids;
    carried.sieved = next_sieved;
    carried.k = next_k;
    std::copy_n(next_pending, num_streams, carried.launch_number);
    carried.launches = launches;
    carried.launched = next_cleared;
  }
  // The first num_streams grids never wait for a stream; the wait counts as measured only
  // past 2 * num_streams grids.
  std::optional<uint64_t> wait;
  if (sieved > 2 * num_streams) wait = sieve_wait_us;
  const int found = end_class(mystuff, kernel, &class_timer, sieved, wait);
  // The next class's kernels count into the buffer they were given.
  if (next_cleared) std::swap(mystuff->d_RES, mystuff->d_RES_next);
  return found;
}
