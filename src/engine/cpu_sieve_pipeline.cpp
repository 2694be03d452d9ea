// The CPU-sieve class run's steps (see cpu_sieve_pipeline.h): the take-over of the grids
// carried from the class before, the sieve of a grid of this class and of the next, the feed
// of idle streams, the host's wait for a stream, and the carry to the next class. Each device
// call is checked; the first failure ends the run, which then waits for the device.
#include "engine/cpu_sieve_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "engine/class_run.h"
#include "kernels/kernel_ids.h"
#include "sieve/sieve.h"

namespace {

// With AllowSleep, a wait for a stream sleeps 1 ms first, then half as long again each
// time up to half a second, until a stream is free.
constexpr unsigned int SLEEP_FIRST_US = 1000;
constexpr unsigned int SLEEP_MAX_US = 500000;

} // namespace

bool cpu_sieve_pipeline::carried_for(const mystuff_t *m, uint64_t k_start) const {
  return carried_.valid && carried_.exponent == m->exponent && carried_.k_start == k_start &&
         carried_.sieve_primes == m->sieve_primes &&
         carried_.threads_per_grid == m->threads_per_grid &&
         carried_.num_streams == m->num_streams && carried_.cpu_streams == m->cpu_streams;
}

bool cpu_sieve_pipeline::drop_carried() {
  // A carry holds launched kernels (the stream that finished the class's last kernel took a
  // grid of the next); the test keeps the drop right for any carry.
  const bool launched = carried_.valid && carried_.launched;
  carried_.valid = false;
  return !launched || cudaDeviceSynchronize() == cudaSuccess;
}

void cpu_sieve_pipeline::start_class(const mystuff_t *mystuff, uint64_t k_start) {
  // The run before sieved the first grids of this class already: its sieve goes on there.
  if (carried_for(mystuff, k_start)) return;
  // A device error stays pending for the class run, which then fails.
  drop_carried();
  sieve_start_class(mystuff->exponent, k_start, mystuff->sieve_primes);
}

void cpu_sieve_pipeline::take_over_or_start(uint64_t k_start) {
  class_state &r = run_;
  const mystuff_t *m = r.m;
  if (carried_for(m, k_start) && carried_.k_max == r.k_max) {
    std::copy_n(carried_.stream_buffer, m->num_streams, r.stream_buffer);
    std::copy_n(carried_.ready_queue, m->cpu_streams, r.ready_queue);
    std::copy_n(carried_.ready_k, m->cpu_streams, r.ready_k);
    r.ready = carried_.grids;
    r.sieved = carried_.sieved;
    r.k = carried_.k;
    std::copy_n(carried_.launch_number, m->num_streams, r.class_pending);
    r.launches = carried_.launches;
    r.cleared = carried_.launched;
    carried_.valid = false;
    return;
  }
  // Grids for another range: the sieve was left after them.
  const bool restart = carried_for(m, k_start);
  r.failed = !drop_carried();
  if (restart) sieve_start_class(m->exponent, k_start, m->sieve_primes);
  for (int s = 0; s < m->num_streams; ++s)
    r.stream_buffer[s] = s;
  for (int j = 0; j < m->cpu_streams; ++j)
    r.ready_queue[j] = m->num_streams + j;
}

void cpu_sieve_pipeline::sieve_grid() {
  class_state &r = run_;
  mystuff_t *m = r.m;
  const int tpg = m->threads_per_grid;
  r.sleep_us = SLEEP_FIRST_US;
  if (r.sieved > m->num_streams) r.sieve_wait_us += timer_elapsed_us(&r.wait_timer);
  const int idx = r.ready_queue[r.ready];
  sieve_next_grid(tpg, m->h_ktab[idx], m->sieve_primes);
  r.ready_k[r.ready] = r.k;
  ++r.ready;
  ++r.sieved;
  r.k += (static_cast<uint64_t>(m->h_ktab[idx][tpg - 1]) + 1) * CLASS_MODULUS;
  // The last grid is sieved: the sieve threads go on with the next class while the kernels
  // finish this one.
  if (r.k > r.k_max && r.next_start != 0) {
    sieve_start_class_early(m->exponent, r.next_start, m->sieve_primes);
  }
  timer_start(&r.wait_timer);
}

void cpu_sieve_pipeline::sieve_next_class_grid() {
  class_state &r = run_;
  mystuff_t *m = r.m;
  const int tpg = m->threads_per_grid;
  // This class's start of the sieve on the next one (kept from the early start).
  if (r.next_sieved == 0) sieve_start_class(m->exponent, r.next_start, m->sieve_primes);
  const int idx = r.ready_queue[m->cpu_streams - 1 - r.next_grids];
  sieve_next_grid(tpg, m->h_ktab[idx], m->sieve_primes);
  r.next_ready_k[r.next_grids++] = r.next_k;
  ++r.next_sieved;
  r.next_k += (static_cast<uint64_t>(m->h_ktab[idx][tpg - 1]) + 1) * CLASS_MODULUS;
}

void cpu_sieve_pipeline::wait_for_stream() {
  class_state &r = run_;
  const mystuff_t *m = r.m;
  if (m->allow_sleep == 1) {
    my_usleep(r.sleep_us);
    r.sleep_us = std::min(r.sleep_us * 3 / 2, SLEEP_MAX_US);
  } else if (m->device_shares_cores == 1) {
    // Polling would take a core from the kernels: block on the stream that was given its
    // last unfinished kernel first, of all when a grid waits for a stream, else of those
    // that still work on this class. (Grids of the next class are sieved only once this
    // class is sieved to its end.)
    const bool grid_waits = r.ready > 0 || r.next_grids > 0;
    const auto last = [&](int t) {
      return grid_waits ? std::max(r.class_pending[t], r.next_pending[t]) : r.class_pending[t];
    };
    int s = -1;
    for (int t = 0; t < m->num_streams; ++t) {
      if (last(t) != 0 && (s < 0 || last(t) < last(s))) s = t;
    }
    // Some stream is found (a grid waits with every stream busy, or a kernel of this class
    // is unfinished); without one the next round polls.
    if (s >= 0 && cudaStreamSynchronize(m->streams[s]) != cudaSuccess) r.failed = true;
  }
}

void cpu_sieve_pipeline::feed_idle_streams() {
  class_state &r = run_;
  mystuff_t *m = r.m;
  for (int s = 0; s < m->num_streams && !r.failed; ++s) {
    // Past this class's last grid a stream that is idle may take a grid of the next class.
    const bool next_waits = r.k > r.k_max && r.ready == 0 && r.next_grids > 0;
    if (r.ready == 0 && !next_waits && r.class_pending[s] == 0) continue;
    // "Not ready" is the one busy answer. Any other error is a device fault (an illegal
    // address, a watchdog timeout), which a GPU then reports for every call: stop.
    const cudaError_t state = cudaStreamQuery(m->streams[s]);
    if (state == cudaErrorNotReady) continue;
    if (state != cudaSuccess) {
      r.failed = true;
      break;
    }
    r.class_pending[s] = r.next_pending[s] = 0;
    int idx;
    uint64_t kk;
    unsigned int *res = m->d_RES;
    if (r.ready > 0) {
      --r.ready;
      idx = r.ready_queue[r.ready];
      kk = r.ready_k[r.ready];
      r.ready_queue[r.ready] = r.stream_buffer[s];
    } else if (next_waits) {
      // Before the first kernel of the next class, its result buffer is cleared. Its last
      // class was read before this run began, and nothing else writes to it.
      if (!r.next_cleared) {
        r.failed = cudaMemsetAsync(m->d_RES_next, 0, sizeof(unsigned int), m->result_stream) !=
                       cudaSuccess ||
                   cudaStreamSynchronize(m->result_stream) != cudaSuccess;
        if (r.failed) break;
        r.next_cleared = true;
      }
      const int pos = m->cpu_streams - r.next_grids;
      idx = r.ready_queue[pos];
      kk = r.next_ready_k[--r.next_grids];
      r.ready_queue[pos] = r.stream_buffer[s];
      res = m->d_RES_next;
    } else {
      continue;
    }
    r.stream_buffer[s] = idx;
    (res == m->d_RES ? r.class_pending : r.next_pending)[s] = ++r.launches;
    r.failed = cudaMemcpyAsync(m->d_ktab[s], m->h_ktab[idx], r.bytes, cudaMemcpyHostToDevice,
                               m->streams[s]) != cudaSuccess ||
               launch_cpu_sieve_kernel(r.kernel, r.blocks, m->streams[s], m->exponent, kk,
                                       m->d_ktab[s], r.power, res, m->bit_min) != cudaSuccess;
  }
}

void cpu_sieve_pipeline::carry_to_next_class() {
  const class_state &r = run_;
  const mystuff_t *m = r.m;
  const int cpu_streams = m->cpu_streams;
  carried_.valid = true;
  carried_.exponent = m->exponent;
  carried_.k_start = r.next_start;
  carried_.k_max = r.k_max;
  carried_.sieve_primes = m->sieve_primes;
  carried_.threads_per_grid = m->threads_per_grid;
  carried_.num_streams = m->num_streams;
  carried_.cpu_streams = cpu_streams;
  std::copy_n(r.stream_buffer, m->num_streams, carried_.stream_buffer);
  // The waiting grids first, in sieve order, then the free buffers (ready is 0 here).
  for (int j = 0; j < r.next_grids; ++j) {
    carried_.ready_queue[j] = r.ready_queue[cpu_streams - 1 - j];
    carried_.ready_k[j] = r.next_ready_k[j];
  }
  std::copy_n(r.ready_queue, cpu_streams - r.next_grids, carried_.ready_queue + r.next_grids);
  carried_.grids = r.next_grids;
  carried_.sieved = r.next_sieved;
  carried_.k = r.next_k;
  std::copy_n(r.next_pending, m->num_streams, carried_.launch_number);
  carried_.launches = r.launches;
  carried_.launched = r.next_cleared;
}

int cpu_sieve_pipeline::run_class(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff,
                                  int kernel) {
  timeval32 class_timer;
  timer_start(&class_timer);

  run_ = class_state{};
  class_state &r = run_;
  r.m = mystuff;
  r.kernel = kernel;
  r.k_max = k_max;
  r.bytes = static_cast<size_t>(mystuff->threads_per_grid) * sizeof(unsigned int);
  r.blocks = static_cast<unsigned int>((mystuff->threads_per_grid + THREADS_PER_BLOCK - 1) /
                                       THREADS_PER_BLOCK);
  r.k = k_start;
  take_over_or_start(k_start);
  r.sleep_us = SLEEP_FIRST_US;
  r.next_start = mystuff->next_class_k;
  r.next_k = r.next_start;
  r.power = make_start_power(mystuff->exponent, mystuff->bit_min);

  // The default stream orders the clear before every kernel of this class (the device is
  // idle here: nothing was launched ahead).
  if (!r.failed && !r.cleared) {
    r.failed = cudaMemsetAsync(mystuff->d_RES, 0, sizeof(unsigned int), nullptr) != cudaSuccess;
  }
  timer_start(&r.wait_timer);

  const auto class_done = [&] {
    return std::none_of(r.class_pending, r.class_pending + mystuff->num_streams,
                        [](uint64_t n) { return n != 0; });
  };

  while (!r.failed) {
    // The next class may be sieved into a free buffer while this one's kernels run.
    const bool next_fits = r.k > k_max && r.next_start != 0 && r.next_k <= k_max &&
                           r.ready + r.next_grids < mystuff->cpu_streams;
    if (r.k <= k_max && r.ready < mystuff->cpu_streams) {
      sieve_grid();
    } else if (r.k > k_max && r.ready == 0 && class_done()) {
      break; // every kernel of the class has finished
    } else if (next_fits) {
      sieve_next_class_grid();
    } else {
      wait_for_stream();
    }
    feed_idle_streams();
  }

  // With nothing of the next class launched the device is idle from here on; after a
  // failure nothing of it is left running.
  if ((r.failed || !r.next_cleared) && cudaDeviceSynchronize() != cudaSuccess) {
    std::printf("per class final cudaThreadSynchronize failed!\n");
    r.failed = true;
  }
  // The error stays pending for tf, which ends the range with it.
  if (r.failed) return CLASS_DEVICE_ERROR;
  if (r.next_sieved > 0) carry_to_next_class();
  // The first num_streams grids never wait for a stream; the wait counts as measured only
  // past 2 * num_streams grids.
  std::optional<uint64_t> wait;
  if (r.sieved > 2 * mystuff->num_streams) wait = r.sieve_wait_us;
  const int found = end_class(mystuff, kernel, &class_timer, r.sieved, wait);
  // The next class's kernels count into the buffer they were given.
  if (r.next_cleared) std::swap(mystuff->d_RES, mystuff->d_RES_next);
  return found;
}
