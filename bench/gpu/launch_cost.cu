// Prints what the host backend costs: per launch and per thread for grids of empty
// 256-thread blocks, per block for grids of empty one-thread blocks, and per thread for each
// __syncthreads() round, and per hand-over between two streams through an event. Each figure
// is measured
// with one worker and with all workers (the same program re-run with KAVRIN_HOST_THREADS=1;
// this run uses whatever the environment sets). Targets on one core: under 100 ns a thread
// for an empty launch, under 50 ns a thread for a barrier round.
#include <chrono>
#include <cstdio>

#include "gpu/device.h"
#include "gpu/launch.h"

namespace {

__global__ void empty_kernel() {}

__global__ void barrier_rounds(int rounds, unsigned *sink) {
  __shared__ unsigned shared_sum;
  if (threadIdx.x == 0) shared_sum = 0;
  for (int r = 0; r < rounds; r++)
    __syncthreads();
  if (threadIdx.x == 0) *sink += shared_sum;
}

double seconds_of(auto &&body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  cudaDeviceSynchronize();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  const unsigned workers = static_cast<unsigned>(prop.multiProcessorCount);
  std::printf("device: %s\n", prop.name);
  const unsigned threads = 256;

  // Many small launches: the fixed cost of one launch (queueing, waking, completing).
  {
    const int launches = 2000;
    const double t = seconds_of([&] {
      for (int i = 0; i < launches; i++)
        launch(empty_kernel, 1, threads, 0, nullptr);
    });
    std::printf("empty launch of 1 block x %u threads: %.2f us per launch\n", threads,
                t / launches * 1e6);
  }

  // Big grids: the per-thread cost, spread over the workers. Per-core figure = time x workers.
  {
    const unsigned blocks = 4096 * workers;
    const int launches = 5;
    seconds_of([&] { launch(empty_kernel, blocks, threads, 0, nullptr); }); // warm stacks
    const double t = seconds_of([&] {
      for (int i = 0; i < launches; i++)
        launch(empty_kernel, blocks, threads, 0, nullptr);
    });
    const double per_thread = t / (double(launches) * blocks * threads);
    std::printf("empty launch of %u blocks x %u threads: %.2f ms per launch, %.2f ns per thread "
                "(%.2f ns per thread per core, %u workers)\n",
                blocks, threads, t / launches * 1e3, per_thread * 1e9, per_thread * workers * 1e9,
                workers);
  }

  // Big grids of one-thread blocks: the cost of a block itself (claiming it, its fiber, the
  // call with the arguments), which a CPU-sieve launch of the host's batch form pays once per
  // THREADS_PER_BLOCK candidates.
  {
    const unsigned blocks = 65536 * workers;
    const int launches = 5;
    seconds_of([&] { launch(empty_kernel, blocks, 1, 0, nullptr); });
    const double t = seconds_of([&] {
      for (int i = 0; i < launches; i++)
        launch(empty_kernel, blocks, 1, 0, nullptr);
    });
    const double per_block = t / (double(launches) * blocks);
    std::printf("empty launch of %u blocks x 1 thread: %.2f ms per launch, %.2f ns per block "
                "(%.2f ns per block per core, %u workers)\n",
                blocks, t / launches * 1e3, per_block * 1e9, per_block * workers * 1e9, workers);
  }

  // Barrier rounds: run with few and with many rounds, the difference is the barrier cost.
  {
    unsigned *sink;
    cudaMalloc(&sink, 4);
    const unsigned blocks = 64 * workers;
    const int few = 1, many = 101;
    seconds_of([&] { launch(barrier_rounds, blocks, threads, 0, nullptr, few, sink); });
    const double t_few =
        seconds_of([&] { launch(barrier_rounds, blocks, threads, 0, nullptr, few, sink); });
    const double t_many =
        seconds_of([&] { launch(barrier_rounds, blocks, threads, 0, nullptr, many, sink); });
    const double per_round = (t_many - t_few) / (double(many - few) * blocks * threads);
    const double first = t_few / (double(blocks) * threads);
    std::printf("barrier: %.2f ns per thread per round (%.2f ns per core); a block with one "
                "barrier: %.2f ns per thread (%.2f ns per core)\n",
                per_round * 1e9, per_round * workers * 1e9, first * 1e9, first * workers * 1e9);
    cudaFree(sink);
  }

  // Hand-overs between two streams: a launch on one, a record behind it, a wait for the
  // event on the other, a launch there, and the host waiting for the second stream's event,
  // as a pipeline does once a stage. Against the same launches ordered by synchronising the
  // host between them.
  {
    cudaStream_t a, b;
    cudaStreamCreate(&a);
    cudaStreamCreate(&b);
    cudaEvent_t done_a, done_b;
    cudaEventCreateWithFlags(&done_a, cudaEventDisableTiming);
    cudaEventCreateWithFlags(&done_b, cudaEventDisableTiming);
    const int rounds = 2000;
    const double t_events = seconds_of([&] {
      for (int i = 0; i < rounds; i++) {
        launch(empty_kernel, 1, threads, 0, a);
        cudaEventRecord(done_a, a);
        cudaStreamWaitEvent(b, done_a);
        launch(empty_kernel, 1, threads, 0, b);
        cudaEventRecord(done_b, b);
        cudaEventSynchronize(done_b);
      }
    });
    const double t_syncs = seconds_of([&] {
      for (int i = 0; i < rounds; i++) {
        launch(empty_kernel, 1, threads, 0, a);
        cudaStreamSynchronize(a);
        launch(empty_kernel, 1, threads, 0, b);
        cudaStreamSynchronize(b);
      }
    });
    std::printf("two launches handed over between streams by an event: %.2f us a round; by "
                "host synchronisation: %.2f us\n",
                t_events / rounds * 1e6, t_syncs / rounds * 1e6);
    cudaEventDestroy(done_a);
    cudaEventDestroy(done_b);
    cudaStreamDestroy(a);
    cudaStreamDestroy(b);
  }
  return 0;
}
