// The class run with the CPU sieve, as one object that lives from class to class. The host
// sieves grids of threads_per_grid candidates into pinned buffers while the device copies and
// tests earlier grids on num_streams streams:
//   - up to cpu_streams sieved grids wait in ready_queue for a stream;
//   - a stream's previous host buffer is free again only once the stream is idle, so no
//     buffer is refilled while its copy is in flight, and d_ktab[s] is refilled only by
//     stream s when it is idle, so no kernel reads a buffer being overwritten.
// A run is a loop of named steps. Sieving has priority: while there is room and candidates
// are left, every round sieves one grid (sieve_grid) and then gives each idle stream one
// waiting grid, the one sieved last first (feed_idle_streams). When there is nothing to sieve
// and no stream was idle, the host waits for a stream (wait_for_stream): the next round polls
// the streams, or the host sleeps (AllowSleep) or, on a device that runs on the host's own
// cores, blocks on the stream that was given work first: polling there would take a core from
// the kernels.
//
// Once the last grid of the class is sieved, the host sieves the first grids of the next
// class (mystuff->next_class_k) into the free buffers while the device still works on this
// one (sieve_next_class_grid), and gives them to the streams that this class no longer
// needs, so that the device does not run dry at every class border. They count their
// factors in the second result buffer, d_RES_next, cleared first. The class is done when
// every stream has been seen idle after its last kernel of the class; its results are read
// then (end_class), on the result stream, while the next class's kernels run, so each
// class's factors are still read after all its kernels and before those of the next. The
// object keeps those grids, launched or waiting, with the buffers' places
// (carry_to_next_class); the next class run takes them over and swaps the result buffers. A
// class run that is not for that class (a stop, a class run again, another range) waits for
// the device and drops them, and starts its sieve afresh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/timer.h"
#include "kernels/kernel_launch.h"
#include "state/mystuff.h"

class cpu_sieve_pipeline {
public:
  // Starts the class at k_start in the CPU sieve with the current SievePrimes, unless the
  // grids carried from the class before are for it: the sieve goes on there.
  void start_class(const mystuff_t *mystuff, uint64_t k_start);

  // Tests every candidate of the class starting at k_start (first k of the class, up to
  // k_max) with the CPU-sieve kernel `kernel`; the class must have been started with
  // start_class. Returns what end_class returns, or CLASS_DEVICE_ERROR (the error left
  // pending) when a device call failed; nothing is carried then.
  int run_class(uint64_t k_start, uint64_t k_max, mystuff_t *mystuff, int kernel);

private:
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

  // The state of one class run, fresh for each.
  struct class_state {
    mystuff_t *m = nullptr;
    int kernel = 0;
    uint64_t k_max = 0;
    size_t bytes = 0;        // of one grid
    unsigned int blocks = 0; // of one launch
    start_power_t power{};

    // The host buffer of each stream's last copy; the free buffers and, below `ready`, the
    // grids of this class waiting for a stream in sieve order, from ready_k.
    int stream_buffer[NUM_STREAMS_MAX] = {};
    int ready_queue[CPU_STREAMS_MAX] = {};
    uint64_t ready_k[CPU_STREAMS_MAX] = {};
    int ready = 0;
    int sieved = 0;
    uint64_t k = 0; // where the class's next grid starts
    // Per stream the launch number of its last kernel of this class not yet seen finished
    // (0: none); the numbers order the launches for the blocking wait.
    uint64_t class_pending[NUM_STREAMS_MAX] = {};
    uint64_t launches = 0;
    bool failed = false;
    bool cleared = false; // d_RES holds this class's clear: its kernels may be launched

    timeval32 wait_timer{};
    uint64_t sieve_wait_us = 0;
    unsigned int sleep_us = 0; // the AllowSleep wait's next sleep (wait_for_stream)

    // The next class's grids sieved here wait at the top of ready_queue: ready_queue
    // [cpu_streams - 1 - j] holds the j-th, from next_ready_k[j]; the one sieved last goes to
    // a stream first. next_k is where the next one starts; next_pending[s] is the launch
    // number of stream s's last kernel of the next class (0: none).
    uint64_t next_start = 0;
    int next_grids = 0, next_sieved = 0;
    uint64_t next_k = 0;
    uint64_t next_ready_k[CPU_STREAMS_MAX] = {};
    uint64_t next_pending[NUM_STREAMS_MAX] = {};
    bool next_cleared = false;
  };

  bool carried_for(const mystuff_t *m, uint64_t k_start) const;
  // Drops what the run before carried: its kernels (for a class that is not run now) must be
  // done before their buffers are used again. False when that wait failed.
  bool drop_carried();

  // The run's buffers and queues: those carried for this class, else all free, the sieve
  // started afresh where the carried grids were for another range.
  void take_over_or_start(uint64_t k_start);
  // Sieves the class's next grid into the free buffer above the waiting ones; after the last
  // one, starts the sieve threads on the next class.
  void sieve_grid();
  // Sieves the next class's next grid into the topmost free buffer.
  void sieve_next_class_grid();
  // The host's wait when it can neither sieve nor give a grid to a stream (every stream that
  // may take one was busy when last asked): a sleep (AllowSleep), a block on one stream (a
  // device on the host's own cores), or nothing (the next round polls). The one place that
  // decides how the host waits: it reads the launch numbers and leaves the queues alone, and
  // the feed that follows asks every stream it may have waited for. Its own state is
  // sleep_us, set back to the first sleep by each grid of the class sieved. Sets failed on
  // a device error.
  void wait_for_stream();
  // Queries each stream that has work or may take a grid, and gives each idle one the grid
  // sieved last of this class or, past this class's last grid, of the next class.
  void feed_idle_streams();
  // Keeps the next class's grids, launched or waiting, for the run of that class.
  void carry_to_next_class();

  carried_grids carried_;
  class_state run_;
};
