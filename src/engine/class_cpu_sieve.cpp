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
// one: from the top of ready_queue down, below the grids of this class that still wait, for
// as long as some stream is busy. The next class run takes them over with the buffers'
// places and launches them at once, so that the device does not wait for the sieve at every
// class start. Its kernels are launched only by that run, after this class's results are
// read, so each class's factors are still read after all its kernels and before any of the
// next. A class run that is not for that class (a stop, a class run again, another range)
// drops them and starts its sieve afresh.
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
  int grids = 0;
  uint64_t k = 0; // the k of the class's next grid
};

carried_grids carried;

bool carried_for(const mystuff_t *m, uint64_t k_start) {
  return carried.valid && carried.exponent == m->exponent && carried.k_start == k_start &&
         carried.sieve_primes == m->sieve_primes &&
         carried.threads_per_grid == m->threads_per_grid && carried.num_streams == m->num_streams &&
         carried.cpu_streams == m->cpu_streams;
}

} // namespace

void sieve_start_class_for(const mystuff_t *mystuff, uint64_t k_start) {
  // The run before sieved the first grids of this class already: its sieve goes on there.
  if (carried_for(mystuff, k_start)) return;
  carried.valid = false;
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

// True when every stream has finished its work; an answer other than "not ready" sets
// *failed (see the dispatch below).
bool all_streams_idle(const mystuff_t *mystuff, bool *failed) {
  for (int s = 0; s < mystuff->num_streams; ++s) {
    const cudaError_t state = cudaStreamQuery(mystuff->streams[s]);
    if (state == cudaErrorNotReady) return false;
    if (state != cudaSuccess) {
      *failed = true;
      return true;
    }
  }
  return true;
}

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
  if (carried_for(mystuff, k_start) && carried.k_max == k_max) {
    std::copy_n(carried.stream_buffer, num_streams, stream_buffer);
    std::copy_n(carried.ready_queue, cpu_streams, ready_queue);
    std::copy_n(carried.ready_k, cpu_streams, ready_k);
    ready = sieved = carried.grids;
    k = carried.k;
  } else {
    // Grids for another range: the sieve was left after them.
    if (carried_for(mystuff, k_start)) {
      sieve_start_class(mystuff->exponent, k_start, mystuff->sieve_primes);
    }
    for (int s = 0; s < num_streams; ++s)
      stream_buffer[s] = s;
    for (int j = 0; j < cpu_streams; ++j)
      ready_queue[j] = num_streams + j;
  }
  carried.valid = false;
  uint64_t sieve_wait_us = 0;
  unsigned int sleep_us = SLEEP_FIRST_US;
  // Launch order per stream (0: nothing launched yet), for the blocking wait.
  uint64_t launch_number[NUM_STREAMS_MAX] = {};
  uint64_t launches = 0;

  // The next class's grids sieved here: ready_queue[cpu_streams - 1 - j] holds the j-th, from
  // next_ready_k[j]; next_k is where the next one starts.
  const uint64_t next_start = mystuff->next_class_k;
  int next_grids = 0;
  uint64_t next_k = next_start;
  uint64_t next_ready_k[CPU_STREAMS_MAX];

  const start_power_t power = make_start_power(mystuff->exponent, mystuff->bit_min);

  // The default stream orders the clear before every kernel of this class.
  bool failed = cudaMemsetAsync(mystuff->d_RES, 0, sizeof(unsigned int), nullptr) != cudaSuccess;
  timer_start(&wait_timer);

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
    } else if (k > k_max && ready == 0 && (!next_fits || all_streams_idle(mystuff, &failed))) {
      break; // the last kernels run (or ran already): nothing is left but to wait for them
    } else if (next_fits && !failed) {
      // This class's start of the sieve on the next one (kept from the early start).
      if (next_grids == 0) sieve_start_class(mystuff->exponent, next_start, mystuff->sieve_primes);
      const int idx = ready_queue[cpu_streams - 1 - next_grids];
      sieve_next_grid(tpg, mystuff->h_ktab[idx], mystuff->sieve_primes);
      next_ready_k[next_grids++] = next_k;
      next_k += (static_cast<uint64_t>(mystuff->h_ktab[idx][tpg - 1]) + 1) * CLASS_MODULUS;
    } else if (mystuff->allow_sleep == 1) {
      my_usleep(sleep_us);
      sleep_us = std::min(sleep_us * 3 / 2, SLEEP_MAX_US);
    } else if (mystuff->device_shares_cores == 1) {
      const int s = static_cast<int>(std::min_element(launch_number, launch_number + num_streams) -
                                     launch_number);
      // A stream that never had work is idle: nothing to wait for.
      if (launch_number[s] != 0 && cudaStreamSynchronize(mystuff->streams[s]) != cudaSuccess) {
        failed = true;
      }
    }

    for (int s = 0; s < num_streams && ready > 0 && !failed; ++s) {
      // "Not ready" is the one busy answer. Any other error is a device fault (an illegal
      // address, a watchdog timeout), which a GPU then reports for every call: stop.
      const cudaError_t state = cudaStreamQuery(mystuff->streams[s]);
      if (state == cudaErrorNotReady) continue;
      if (state != cudaSuccess) {
        failed = true;
        break;
      }
      --ready;
      const int idx = ready_queue[ready];
      const uint64_t kk = ready_k[ready];
      ready_queue[ready] = stream_buffer[s];
      stream_buffer[s] = idx;
      launch_number[s] = ++launches;
      failed = cudaMemcpyAsync(mystuff->d_ktab[s], mystuff->h_ktab[idx], bytes,
                               cudaMemcpyHostToDevice, mystuff->streams[s]) != cudaSuccess ||
               launch_cpu_sieve_kernel(kernel, blocks, mystuff->streams[s], mystuff->exponent, kk,
                                       mystuff->d_ktab[s], power, mystuff->d_RES,
                                       mystuff->bit_min) != cudaSuccess;
    }
  }

  if (cudaDeviceSynchronize() != cudaSuccess) {
    std::printf("per class final cudaThreadSynchronize failed!\n");
    failed = true;
  }
  // The error stays pending for tf, which ends the range with it.
  if (failed) return CLASS_DEVICE_ERROR;
  if (next_grids > 0) {
    carried.valid = true;
    carried.exponent = mystuff->exponent;
    carried.k_start = next_start;
    carried.k_max = k_max;
    carried.sieve_primes = mystuff->sieve_primes;
    carried.threads_per_grid = tpg;
    carried.num_streams = num_streams;
    carried.cpu_streams = cpu_streams;
    std::copy_n(stream_buffer, num_streams, carried.stream_buffer);
    // The grids first, in sieve order, then the free buffers (ready is 0 here).
    for (int j = 0; j < next_grids; ++j) {
      carried.ready_queue[j] = ready_queue[cpu_streams - 1 - j];
      carried.ready_k[j] = next_ready_k[j];
    }
    std::copy_n(ready_queue, cpu_streams - next_grids, carried.ready_queue + next_grids);
    carried.grids = next_grids;
    carried.k = next_k;
  }
  // The first num_streams grids never wait for a stream; the wait counts as measured only
  // past 2 * num_streams grids.
  std::optional<uint64_t> wait;
  if (sieved > 2 * num_streams) wait = sieve_wait_us;
  return end_class(mystuff, kernel, &class_timer, sieved, wait);
}
