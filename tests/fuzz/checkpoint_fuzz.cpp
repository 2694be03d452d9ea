// The checkpoint reader on arbitrary file contents, for one exponent and range. Oracle: a
// checkpoint the reader accepts is exactly the file the writer makes of what was read, byte
// for byte, and every one-bit flip of it is refused.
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

bool accepted(const std::string &bytes, int *last_class, int *factors) {
  fuzz::write_file(file_name().c_str(), bytes);
  return load_checkpoint(EXPONENT, BIT_MIN, BIT_MAX, last_class, factors) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = (fuzz::enter_scratch_dir(), fuzz::silence_stdout(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char *>(data), size);
  int last_class = 0, factors = 0;
  if (!accepted(input, &last_class, &factors)) {
    if (last_class != -1 || factors != 0) fuzz::fail("a refused checkpoint set its outputs", input);
    return 0;
  }
  save_checkpoint(EXPONENT, BIT_MIN, BIT_MAX, last_class, factors);
  if (fuzz::read_file(file_name().c_str()) != input)
    fuzz::fail("accepted, but not the writer's form of class " + std::to_string(last_class) + ", " +
                   std::to_string(factors) + " factors",
               input);
  for (size_t bit = 0; bit < 8 * input.size(); ++bit) {
    std::string flipped = input;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    int c = 0, n = 0;
    if (accepted(flipped, &c, &n))
      fuzz::fail("a one-bit flip accepted: bit " + std::to_string(bit), input);
  }
  return 0;
}
