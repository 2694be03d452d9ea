// Atomics from many blocks at once: every update must land, and the wrapping, minimum,
// maximum, bit and compare-and-swap forms must give CUDA's results.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/device.h"
#include "gpu/launch.h"

namespace {

struct counters {
  int add_int;
  unsigned add_uint, sub_uint, inc_wrap, dec_wrap, or_bits, and_bits, xor_bits, cas_done;
  unsigned long long add_ull;
  int min_int, max_int;
  unsigned long long min_ull, max_ull;
  unsigned inc_seen[64]; // how often atomicInc handed out each value
};

__global__ void hammer(counters *c) {
  const unsigned id = blockIdx.x * blockDim.x + threadIdx.x;
  atomicAdd(&c->add_int, -1);
  atomicAdd(&c->add_uint, 3u);
  atomicSub(&c->sub_uint, 1u);
  atomicAdd(&c->add_ull, 0x100000000ull);
  const unsigned v = atomicInc(&c->inc_wrap, 63u);
  atomicAdd(&c->inc_seen[v], 1u);
  atomicDec(&c->dec_wrap, 9u);
  atomicOr(&c->or_bits, 1u << (id % 32));
  atomicAnd(&c->and_bits, ~(1u << (id % 31)));
  atomicXor(&c->xor_bits, id);
  atomicMin(&c->min_int, static_cast<int>(id % 5000) - 2500);
  atomicMax(&c->max_int, static_cast<int>(id % 7777));
  atomicMin(&c->min_ull, 0xffff000000000000ull - id);
  atomicMax(&c->max_ull, static_cast<unsigned long long>(id) << 30);
  // A lock-free increment by compare-and-swap.
  unsigned old = c->cas_done, seen;
  while ((seen = atomicCAS(&c->cas_done, old, old + 1)) != old)
    old = seen;
}

TEST(Atomics, ManyBlocksAtOnce) {
  const unsigned blocks = 512, threads = 128, n = blocks * threads;
  counters init{};
  init.sub_uint = n + 5;
  init.and_bits = 0xffffffffu;
  init.min_int = 1 << 30;
  init.max_int = -(1 << 30);
  init.min_ull = ~0ull;
  counters *d;
  cudaMalloc(&d, sizeof(counters));
  cudaMemcpy(d, &init, sizeof init, cudaMemcpyHostToDevice);
  launch(hammer, blocks, threads, 0, nullptr, d);
  counters got;
  cudaMemcpy(&got, d, sizeof got, cudaMemcpyDeviceToHost);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);

  EXPECT_EQ(got.add_int, -static_cast<int>(n));
  EXPECT_EQ(got.add_uint, 3 * n);
  EXPECT_EQ(got.sub_uint, 5u);
  EXPECT_EQ(got.add_ull, static_cast<unsigned long long>(n) << 32);
  EXPECT_EQ(got.inc_wrap, n % 64); // counts 0..63 and wraps
  for (unsigned v = 0; v < 64; v++)
    EXPECT_EQ(got.inc_seen[v], n / 64) << v;
  // atomicDec from 0 with limit 9: 0 -> 9 -> 8 ... -> 0 -> 9, a cycle of 10.
  EXPECT_EQ(got.dec_wrap, (10 - n % 10) % 10);
  EXPECT_EQ(got.or_bits, 0xffffffffu);
  EXPECT_EQ(got.and_bits, 0x80000000u);
  unsigned x = 0;
  for (unsigned id = 0; id < n; id++)
    x ^= id;
  EXPECT_EQ(got.xor_bits, x);
  EXPECT_EQ(got.min_int, -2500);
  EXPECT_EQ(got.max_int, 7776);
  EXPECT_EQ(got.min_ull, 0xffff000000000000ull - (n - 1));
  EXPECT_EQ(got.max_ull, static_cast<unsigned long long>(n - 1) << 30);
  EXPECT_EQ(got.cas_done, n);
  cudaFree(d);
}

TEST(Atomics, ReturnOldValueAndWrapRules) {
  // The single-threaded contract, on the table of CUDA's definitions.
  struct row {
    unsigned old, limit, inc, dec;
  };
  const row rows[] = {
      {0, 0, 0, 0},           {0, 5, 1, 5}, {4, 5, 5, 3},
      {5, 5, 0, 4},           {7, 5, 0, 5}, {0xffffffffu, 0xffffffffu, 0, 0xfffffffeu},
      {3, 0xffffffffu, 4, 2},
  };
  for (const row &r : rows) {
    unsigned a = r.old, b = r.old;
    EXPECT_EQ(atomicInc(&a, r.limit), r.old);
    EXPECT_EQ(atomicDec(&b, r.limit), r.old);
    EXPECT_EQ(a, r.inc) << "inc old " << r.old << " limit " << r.limit;
    EXPECT_EQ(b, r.dec) << "dec old " << r.old << " limit " << r.limit;
  }
  unsigned v = 5;
  EXPECT_EQ(atomicCAS(&v, 4u, 9u), 5u);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(atomicCAS(&v, 5u, 9u), 5u);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(atomicExch(&v, 1u), 9u);
  EXPECT_EQ(v, 1u);
  float f = 1.5f;
  EXPECT_EQ(atomicAdd(&f, 2.25f), 1.5f);
  EXPECT_EQ(f, 3.75f);
}

} // namespace
