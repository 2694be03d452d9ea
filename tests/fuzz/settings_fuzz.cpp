// The settings reader on an arbitrary "kavrin.ini". Oracle: afterwards every setting holds a
// value its key allows (within the key's bounds, or 0 where 0 means off, through the key's
// conversion to the field), a key that is not read keeps its field's start value, and every
// text is terminated within its length.
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/config_keys.h"
#include "fuzz/fuzz_support.h"
#include "state/mystuff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = (fuzz::enter_scratch_dir(), fuzz::silence_stdout(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char *>(data), size);
  fuzz::write_file(CONFIG_FILE_NAME, input);

  mystuff_t start;
  mystuff_init(&start);
  start.verbosity = 2;
  mystuff_t m = start;
  load_configuration(&m);

  for (const config_key &key : config_keys()) {
    const std::string name = key.name;
    if (key.text) {
      const char *text = key.text(m);
      if (strnlen(text, static_cast<size_t>(key.max_length)) >= static_cast<size_t>(key.max_length))
        fuzz::fail(name + ": text not terminated within its length", input);
      continue;
    }
    const int field = m.*key.field;
    if (key.needs && m.*key.needs == 0) {
      if (field != start.*key.field) fuzz::fail(name + ": changed although not read", input);
      continue;
    }
    bool allowed = false;
    for (int v = key.min_value; v <= key.max_value && !allowed; ++v) {
      if (!key.to_field) {
        allowed = field >= key.min_value && field <= key.max_value;
        break;
      }
      allowed = key.to_field(v) == field;
    }
    if (key.zero_is_off && field == 0) allowed = true;
    if (!allowed) fuzz::fail(name + ": value " + std::to_string(field) + " out of bounds", input);
  }
  return 0;
}
