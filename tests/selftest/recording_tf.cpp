// Linked ahead of the engine library, this definition of tf() is the one the self-test uses.
#include "recording_tf.h"

#include "engine/tf.h"

std::vector<tf_call> recorded_tf_calls;

int tf(mystuff_t *mystuff, int class_hint, uint64_t k_hint, int kernel) {
  recorded_tf_calls.push_back({mystuff->exponent, mystuff->bit_min, mystuff->bit_max,
                               mystuff->stage_bit_max, class_hint, k_hint, kernel});
  return 0;
}
