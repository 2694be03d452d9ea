// The configuration reader: works through the table of keys, one fresh pass over the file
// per key, and prints the warnings and the "Runtime options" block as it goes.
#include "config/config.h"

#include <cstdio>
#include <string>

#include "config/config_keys.h"

namespace {

// "0 or 1", "0, 1 or 2": the values a must_be key accepts.
std::string accepted_values(const config_key &key) {
  std::string list = std::to_string(key.min_value);
  for (int v = key.min_value + 1; v <= key.max_value; ++v) {
    list += (v == key.max_value ? " or " : ", ") + std::to_string(v);
  }
  return list;
}

std::string default_phrase(const config_key &key) {
  char text[96];
  std::snprintf(text, sizeof text, key.default_phrase, key.default_value);
  return text;
}

// The warning of a must_be or refuse key for the value v; the caller takes the default.
void warn_refused(const config_key &key, int v) {
  if (key.bad == out_of_bounds::must_be) {
    std::printf("WARNING: %s must be %s, %s\n", key.name, accepted_values(key).c_str(),
                default_phrase(key).c_str());
  } else {
    std::printf("WARNING: Read %s=%d from kavrin.ini, %s\n", key.name, v,
                default_phrase(key).c_str());
  }
}

// A key on more than one line: the first line with a value counts, and the user hears of it.
void warn_repeated(const config_key &key, const ini_key_lines &lines) {
  if (lines.second == 0) return;
  std::printf("WARNING: %s is given more than once in kavrin.ini (lines %u and %u)", key.name,
              lines.first, lines.second);
  if (lines.used != 0) std::printf(", using line %u", lines.used);
  std::printf("\n");
}

// The value of an integer key: read from the file, then checked as its row says.
int read_int_key(const config_key &key, const mystuff_t &mystuff) {
  int v;
  ini_key_lines lines;
  const int missing = read_ini_int(key.name, &v, std::fopen(CONFIG_FILE_NAME, "r"), &lines);
  warn_repeated(key, lines);
  if (missing != 0) {
    std::printf("WARNING: Cannot read %s from kavrin.ini, %s\n", key.name,
                default_phrase(key).c_str());
    return key.default_value;
  }
  if (key.prepare) v = key.prepare(v);
  const bool off = key.zero_is_off && v == 0;
  if (!off && (v > key.max_value || v < key.min_value)) {
    const bool above = v > key.max_value;
    const int bound = above ? key.max_value : key.min_value;
    switch (key.bad) {
    case out_of_bounds::clamp:
      std::printf("WARNING: Read %s=%d from kavrin.ini, using %s value (%d)\n", key.name, v,
                  above ? "max" : "min", bound);
      v = bound;
      break;
    case out_of_bounds::clamp_seconds:
      std::printf("WARNING: %s value for %s is %ds\n", above ? "Maximum" : "Minimum", key.name,
                  bound);
      v = bound;
      break;
    case out_of_bounds::must_be:
    case out_of_bounds::refuse:
      warn_refused(key, v);
      return key.default_value;
    }
  }
  if (key.fits && !key.fits(mystuff, v)) {
    if (key.misfit) {
      std::printf(key.misfit, key.default_value);
    } else {
      warn_refused(key, v);
    }
    return key.default_value;
  }
  return v;
}

// Stores the value of a text key in its field: from the file, else the key's default.
void read_text_key(const config_key &key, char *field) {
  field[0] = '\0';
  ini_key_lines lines;
  const int missing = read_ini_string(CONFIG_FILE_NAME, key.name, field, key.max_length, &lines);
  warn_repeated(key, lines);
  if (missing == 0) return;
  std::snprintf(field, static_cast<size_t>(key.max_length), "%s",
                key.text_default ? key.text_default : "");
  if (key.text_default) {
    std::printf("WARNING, no %s specified in kavrin.ini, using default\n", key.name);
  }
}

void print_screen_line(const config_key &key, int verbosity, const char *value) {
  if (!value || verbosity < key.min_verbosity || verbosity > key.max_verbosity) return;
  std::printf("  %-26s%s\n", key.label ? key.label : key.name, value);
}

} // namespace

int load_configuration(mystuff_t *mystuff) {
  if (mystuff->verbosity >= 1) std::printf("\nRuntime options\n");
  char value[300];
  for (const config_key &key : config_keys()) {
    if (key.needs && mystuff->*key.needs == 0) continue;
    const char *shown = value;
    if (key.text) {
      char *field = key.text(*mystuff);
      read_text_key(key, field);
      if (field[0] == '\0' && key.names[0]) {
        shown = key.names[0];
      } else {
        std::snprintf(value, sizeof value, key.screen, field);
      }
    } else {
      const int v = read_int_key(key, *mystuff);
      mystuff->*key.field = key.to_field ? key.to_field(v) : v;
      if (v >= 0 && v <= 2 && key.names[v]) {
        shown = key.names[v];
      } else if (key.screen) {
        std::snprintf(value, sizeof value, key.screen, v);
      } else {
        shown = nullptr;
      }
    }
    print_screen_line(key, mystuff->verbosity, shown);
  }
  return 0;
}
