// Injected device faults (KAVRIN_HOST_FAULT) behave as a GPU's illegal address does: the
// faulting launch or copy returns success, the fault shows in the next query,
// synchronisation or copy once the work before it is done, and from then on every call
// reports it (the event calls too), reading it does not clear it, and queued work is
// dropped. Each test clears the fault at its end, which on a GPU only the end of the process
// does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "gpu/device.h"
#include "gpu/host/faults.h"
#include "gpu/launch.h"

namespace {

using kavrin::host::reset_device_fault;
using kavrin::host::set_fault_plan;

__global__ void add_one(unsigned *n) {
  atomicAdd(n, 1u);
}

__global__ void wait_for(const std::atomic<int> *gate) {
  while (gate->load() == 0)
    std::this_thread::yield();
}

// Every call that needs the device reports the fault, and keeps doing so. `ev` is an event
// made before the fault.
void expect_every_call_reports_it(unsigned *n, cudaEvent_t ev) {
  const cudaError_t f = cudaErrorIllegalAddress;
  EXPECT_EQ(cudaGetLastError(), f);
  EXPECT_EQ(cudaGetLastError(), f) << "a device fault is sticky";
  EXPECT_EQ(cudaPeekAtLastError(), f);
  EXPECT_EQ(cudaDeviceSynchronize(), f);
  EXPECT_EQ(cudaStreamQuery(nullptr), f);
  unsigned host = 7;
  EXPECT_EQ(cudaMemcpy(&host, n, 4, cudaMemcpyDeviceToHost), f);
  EXPECT_EQ(host, 7u) << "a copy after the fault copies nothing";
  EXPECT_EQ(cudaMemcpyAsync(&host, n, 4, cudaMemcpyDeviceToHost), f);
  EXPECT_EQ(cudaMemset(n, 0, 4), f);
  EXPECT_EQ(launch(add_one, 1, 1, 0, nullptr, n), f);
  void *p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 16), f);
  cudaStream_t s;
  EXPECT_EQ(cudaStreamCreate(&s), f);
  cudaEvent_t made;
  EXPECT_EQ(cudaEventCreate(&made), f);
  EXPECT_EQ(cudaEventCreateWithFlags(&made, cudaEventDisableTiming), f);
  EXPECT_EQ(cudaEventRecord(ev), f);
  EXPECT_EQ(cudaEventQuery(ev), f);
  EXPECT_EQ(cudaEventSynchronize(ev), f);
  EXPECT_EQ(cudaStreamWaitEvent(nullptr, ev), f);
  EXPECT_EQ(cudaEventDestroy(ev), f);
  EXPECT_EQ(cudaGetErrorString(f), std::string("an illegal memory access was encountered"));
}

class DeviceFault : public testing::Test {
protected:
  unsigned *n = nullptr;
  cudaEvent_t ev = nullptr;
  void SetUp() override {
    ASSERT_EQ(cudaMalloc(&n, 4), cudaSuccess);
    *n = 0;
    ASSERT_EQ(cudaEventCreate(&ev), cudaSuccess);
  }
  void TearDown() override {
    set_fault_plan(nullptr);
    reset_device_fault();
    EXPECT_EQ(cudaEventDestroy(ev), cudaSuccess);
    cudaFree(n);
  }
};

TEST_F(DeviceFault, NthLaunchFaultsAndLaterWorkIsDropped) {
  ASSERT_TRUE(set_fault_plan("3"));
  cudaStream_t s;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  std::atomic<int> gate{0};
  EXPECT_EQ(launch(add_one, 1, 1, 0, s, n), cudaSuccess);
  EXPECT_EQ(launch(wait_for, 1, 1, 0, s, &gate), cudaSuccess);
  EXPECT_EQ(launch(add_one, 1, 1, 0, s, n), cudaSuccess) << "the faulting launch itself is fine";
  EXPECT_EQ(launch(add_one, 1, 1, 0, s, n), cudaSuccess);
  EXPECT_EQ(cudaStreamQuery(s), cudaErrorNotReady) << "before the fault happens: busy";
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  gate = 1;
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorIllegalAddress);
  EXPECT_EQ(*n, 1u) << "the faulting kernel and the one after it ran nothing";
  EXPECT_EQ(cudaStreamQuery(s), cudaErrorIllegalAddress);
  expect_every_call_reports_it(n, ev);
}

TEST_F(DeviceFault, TheNextQueryReportsIt) {
  ASSERT_TRUE(set_fault_plan("1"));
  cudaStream_t s;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  launch(add_one, 1, 1, 0, s, n);
  cudaError_t e;
  while ((e = cudaStreamQuery(s)) == cudaErrorNotReady)
    std::this_thread::yield();
  EXPECT_EQ(e, cudaErrorIllegalAddress);
  EXPECT_EQ(*n, 0u);
  expect_every_call_reports_it(n, ev);
}

// An event recorded behind the faulting launch is not ready before the fault, and its
// synchronisation reports the fault; a wait on it does not hold its stream for good.
TEST_F(DeviceFault, AnEventBehindTheFaultReportsIt) {
  ASSERT_TRUE(set_fault_plan("2"));
  cudaStream_t s, t;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&t), cudaSuccess);
  std::atomic<int> gate{0};
  EXPECT_EQ(launch(wait_for, 1, 1, 0, s, &gate), cudaSuccess);
  EXPECT_EQ(launch(add_one, 1, 1, 0, s, n), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(ev, s), cudaSuccess);
  EXPECT_EQ(cudaStreamWaitEvent(t, ev), cudaSuccess);
  EXPECT_EQ(launch(add_one, 1, 1, 0, t, n), cudaSuccess);
  EXPECT_EQ(cudaEventQuery(ev), cudaErrorNotReady);
  gate = 1;
  EXPECT_EQ(cudaEventSynchronize(ev), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaStreamSynchronize(t), cudaErrorIllegalAddress);
  EXPECT_EQ(*n, 0u) << "the kernel after the wait was dropped";
  expect_every_call_reports_it(n, ev);
}

TEST_F(DeviceFault, SynchronousCopyAfterAFaultReportsIt) {
  ASSERT_TRUE(set_fault_plan("1"));
  launch(add_one, 4, 32, 0, nullptr, n);
  unsigned host = 7;
  EXPECT_EQ(cudaMemcpy(&host, n, 4, cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
  EXPECT_EQ(host, 7u);
  expect_every_call_reports_it(n, ev);
}

TEST_F(DeviceFault, FaultingCopies) {
  // copy:2 is the asynchronous copy on the stream; copy:9 never comes.
  ASSERT_TRUE(set_fault_plan("copy:2,copy:9"));
  unsigned host = 5;
  ASSERT_EQ(cudaMemcpy(n, &host, 4, cudaMemcpyHostToDevice), cudaSuccess);
  cudaStream_t s;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  unsigned back = 0;
  EXPECT_EQ(cudaMemcpyAsync(&back, n, 4, cudaMemcpyDeviceToHost, s), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorIllegalAddress);
  EXPECT_EQ(back, 0u);
  expect_every_call_reports_it(n, ev);

  reset_device_fault();
  ASSERT_TRUE(set_fault_plan("copy:1"));
  host = 9;
  EXPECT_EQ(cudaMemcpy(n, &host, 4, cudaMemcpyHostToDevice), cudaErrorIllegalAddress)
      << "a synchronous copy that faults reports it itself";
  EXPECT_EQ(*n, 5u);
  expect_every_call_reports_it(n, ev);
}

TEST_F(DeviceFault, FaultPlans) {
  struct plan_case {
    const char *text;
    bool ok;
  };
  const plan_case rows[] = {
      {"", true},       {"60", true},   {"60,bad-factor:1", true}, {"copy:3,2", true},
      {"0", false},     {"x", false},   {"bad-factor:", false},    {"copy:-1", false},
      {"60,,1", false}, {"60 ", false}, {"bad-factor:1x", false},
  };
  for (const plan_case &c : rows) {
    std::string bad;
    EXPECT_EQ(set_fault_plan(c.text, &bad), c.ok) << c.text << " (" << bad << ")";
  }
  // A plan with a bad entry keeps the good ones.
  set_fault_plan("x,2");
  launch(add_one, 1, 1, 0, nullptr, n);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  launch(add_one, 1, 1, 0, nullptr, n);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorIllegalAddress);
  EXPECT_EQ(*n, 1u);
}

} // namespace
