// The checkpoint reader on arbitrary file contents, for one exponent and range. Oracle: a
// checkpoint the reader accepts is exactly the file the writer makes of what was read, byte
// for byte (or, for the older three-field form that the reader still takes, that form's
// exact line), and every one-bit flip of it is refused.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "report/checkpoint.h"

namespace {

constexpr unsigned int EXPONENT = 100043;
constexpr int BIT_MIN = 1, BIT_MAX = 36;

std::string file_name() {
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_name(EXPONENT, name, sizeof name);
  return name;
}

bool accepted(const std::string &bytes, checkpoint_state *state) {
  fuzz::write_file(file_name().c_str(), bytes);
  return load_checkpoint(EXPONENT, BIT_MIN, BIT_MAX, state) == 1;
}

// The older form's line for `state`: "<head><class> <count> <CRC>".
std::string older_form(const std::string &input, const checkpoint_state &state) {
  const size_t colon = input.find(": ");
  std::string text = input.substr(0, colon + 2) + std::to_string(state.last_class) + " " +
                     std::to_string(state.factor_count);
  char crc[16];
  std::snprintf(crc, sizeof crc, " %08X", checkpoint_crc(text.data(), text.size()));
  return text + crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = (fuzz::enter_scratch_dir(), fuzz::silence_stdout(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char *>(data), size);
  checkpoint_state state;
  if (!accepted(input, &state)) {
    if (state.last_class != -1 || state.factor_count != 0 || !state.factors.empty() ||
        state.elapsed_ms != 0)
      fuzz::fail("a refused checkpoint set its outputs", input);
    return 0;
  }
  const size_t colon = input.find(": ");
  const bool older =
      colon != std::string::npos &&
      std::count(input.begin() + static_cast<long>(colon) + 2, input.end(), ' ') == 2;
  std::string expected;
  if (older) {
    expected = older_form(input, state);
  } else {
    save_checkpoint(EXPONENT, BIT_MIN, BIT_MAX, state);
    expected = fuzz::read_file(file_name().c_str());
  }
  if (expected != input)
    fuzz::fail("accepted, but not the writer's form of class " + std::to_string(state.last_class),
               input);
  for (size_t bit = 0; bit < 8 * input.size(); ++bit) {
    std::string flipped = input;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    checkpoint_state s;
    if (accepted(flipped, &s))
      fuzz::fail("a one-bit flip accepted: bit " + std::to_string(bit), input);
  }
  return 0;
}
