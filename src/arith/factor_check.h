// The host's own check of a factor a kernel reported: f divides M(p) exactly when
// 2^p mod f = 1. It uses plain shift-and-add arithmetic on 128-bit integers, nothing of the
// kernels' arithmetic, so that a GPU that computes wrongly (overclocked, overheating, failing
// memory) cannot confirm its own false factor.
#pragma once

// f = words[2] * 2^64 + words[1] * 2^32 + words[0], f < 2^96.
bool divides_mersenne(unsigned int exponent, const unsigned int words[3]);
