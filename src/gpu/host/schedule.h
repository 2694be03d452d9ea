// Host backend: the order in which the threads of a block run between two barriers. A GPU
// promises no order, so a kernel that works only in one order has a race. The default runs
// them by thread index (the fastest); tests run them reversed or shuffled to expose such
// races. Set by KAVRIN_HOST_SCHEDULE=reverse | shuffle | shuffle:<seed> when the device
// starts, or by a test through set_block_schedule.
#pragma once

#include <cstdint>

namespace kavrin::host {

struct block_schedule {
  enum order_t { forward, reverse, shuffle } order = forward;
  uint64_t seed = 0; // shuffle: the same seed gives the same orders
};

// Parses "forward", "reverse", "shuffle" or "shuffle:<seed>" (decimal); false otherwise.
bool parse_block_schedule(const char *text, block_schedule *out);

// The schedule launches use from now on.
void set_block_schedule(const block_schedule &s);
block_schedule current_block_schedule();

} // namespace kavrin::host
