// The configuration reader's entry point and the lookups its two halves share.
#include "config/config.h"

#include <cstdio>

#include "config/config_keys.h"

bool config_int(const char *key, int *value) {
  return read_ini_int(key, value, std::fopen(CONFIG_FILE_NAME, "r")) == 0;
}

int config_bounded_int(const char *key, int default_value, int min_value, int max_value) {
  int value;
  if (!config_int(key, &value)) {
    std::printf("WARNING: Cannot read %s from kavrin.ini, using default value (%d)\n", key,
                default_value);
    return default_value;
  }
  if (value > max_value) {
    std::printf("WARNING: Read %s=%d from kavrin.ini, using max value (%d)\n", key, value,
                max_value);
    return max_value;
  }
  if (value < min_value) {
    std::printf("WARNING: Read %s=%d from kavrin.ini, using min value (%d)\n", key, value,
                min_value);
    return min_value;
  }
  return value;
}

int load_configuration(mystuff_t *mystuff) {
  if (mystuff->verbosity >= 1) std::printf("\nRuntime options\n");
  load_sieve_settings(mystuff);
  load_run_settings(mystuff);
  return 0;
}
