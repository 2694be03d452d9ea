// Configuration keys 12 to 23: checkpoints, work-file additions, stages, stopping after a
// factor, the print mode, the user and computer identification, the progress-line
// templates, sleeping while waiting for the GPU, and time stamps in the results file.
#include <cstdio>
#include <cstring>

#include "config/config_keys.h"
#include "config/ini_file.h"

// Fills the run-time half of the settings record from the configuration file, one key after
// another, and echoes the accepted values on the screen. load_run_settings drives it: for each key
// a small reader fetches the value, checks it and substitutes a default or a bound, so what
// reaches the record has already been checked. Warnings are printed at every verbosity, while the
// echo lines depend on the verbosity already held in the record, which must therefore be set
// before the call. No key here depends on another, so the order of the calls only fixes the order
// of the output.
static const char DEFAULT_PROGRESS_HEADER[] =
    "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
// The two bars split the line into the same three groups as the default header, so a change to the
// columns of one needs the matching change in the other.
static const char DEFAULT_PROGRESS_FORMAT[] = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";

// A key that takes one of the values 0 ... max_value; anything else, and a missing key,
// print their warning and take default_value.
static int read_choice(const char *key, int max_value, int default_value, const char *bad,
                       const char *missing) {
  // Left unset on purpose: it is read only after config_int has reported success.
  int value;
  if (!config_int(key, &value)) {
    std::fputs(missing, stdout);
    return default_value;
  }
  // An out-of-range value is not moved to the nearest bound: with max_value 2 and default_value 1,
  // both -1 and 3 give 1.
  if (value < 0 || value > max_value) {
    std::fputs(bad, stdout);
    return default_value;
  }
  return value;
}

// Clamps to 0 ... 900 seconds, so 1000 gives 900 and -5 gives 0. Only a missing key takes the
// default of 30; 0 is an ordinary accepted value.
static int read_checkpoint_delay() {
  int value;
  if (!config_int("CheckpointDelay", &value)) {
    std::printf("WARNING: Cannot read CheckpointDelay from kavrin.ini, set to 30s by default\n");
    return 30;
  }
  if (value > 900) {
    std::printf("WARNING: Maximum value for CheckpointDelay is 900s\n");
    return 900;
  }
  if (value < 0) {
    std::printf("WARNING: Minimum value for CheckpointDelay is 0s\n");
    return 0;
  }
  return value;
}

// 0 switches work additions off; any other value is held within 30 ... 3600 seconds.
static int read_work_file_add_delay() {
  int value;
  if (!config_int("WorkFileAddDelay", &value)) {
    std::printf("WARNING: Cannot read WorkFileAddDelay from kavrin.ini, set to 600s by default\n");
    return 600;
  }
  if (value > 3600) {
    std::printf("WARNING: Maximum value for WorkFileAddDelay is 3600s\n");
    return 3600;
  }
  // The test for 0 keeps the off switch from being raised to the minimum: 0 stays 0, whereas 10
  // and -5 both become 30.
  if (value != 0 && value < 30) {
    std::printf("WARNING: Minimum value for WorkFileAddDelay is 30s\n");
    return 30;
  }
  return value;
}

// V5UserID and ComputerID: at most 49 characters, empty when not configured. `label` is the
// start of the screen line, up to the value's column.
static void read_identity(const char *key, char (&field)[51], bool show, const char *label) {
  // The array reference in the signature ties the function to 51-character fields, so the limit of
  // 50 passed here always fits. A failed read empties the field, discarding whatever it held
  // before.
  if (read_ini_string(CONFIG_FILE_NAME, key, field, 50) != 0) field[0] = '\0';
  // "(none)" appears on the screen only; the field itself stays empty.
  if (show) std::printf("%s%s\n", label, field[0] == '\0' ? "(none)" : field);
}

// ProgressHeader and ProgressFormat: at most 249 characters, a default when not configured.
// The field is shown, in quotes after `label`, only from verbosity 2 on.
static void read_progress_template(const char *key, char (&field)[256], const char *fallback,
                                   const char *warning, bool show, const char *label) {
  field[0] = '\0';
  if (read_ini_string(CONFIG_FILE_NAME, key, field, 250) != 0) {
    // The fallback goes through "%s" because the default progress format is itself full of percent
    // signs, which must be copied literally and not interpreted. A fallback longer than 249
    // characters would be cut and still terminated.
    std::snprintf(field, 250, "%s", fallback);
    std::fputs(warning, stdout);
  }
  if (show) std::printf("%s\"%s\"\n", label, field);
}

void load_run_settings(mystuff_t *mystuff) {
  const bool show = mystuff->verbosity >= 1;

  mystuff->checkpoints =
      read_choice("Checkpoints", 1, 1, "WARNING: Checkpoints must be 0 or 1, enabled by default\n",
                  "WARNING: Cannot read Checkpoints from kavrin.ini, enabled by default\n");
  if (show)
    std::printf(mystuff->checkpoints ? "  Checkpoints               enabled\n"
                                     : "  Checkpoints               disabled\n");

  mystuff->checkpoint_delay = read_checkpoint_delay();
  if (show) std::printf("  CheckpointDelay           %ds\n", mystuff->checkpoint_delay);

  mystuff->add_file_delay = read_work_file_add_delay();
  if (show) {
    // The reader returns either 0 or 30 ... 3600, so the else branch means exactly 0.
    if (mystuff->add_file_delay > 0)
      std::printf("  WorkFileAddDelay          %ds\n", mystuff->add_file_delay);
    else
      std::printf("  WorkFileAddDelay          disabled\n");
  }

  mystuff->stages =
      read_choice("Stages", 1, 1, "WARNING: Stages must be 0 or 1, enabled by default\n",
                  "WARNING: Cannot read Stages from kavrin.ini, enabled by default\n");
  if (show)
    std::printf(mystuff->stages ? "  Stages                    enabled\n"
                                : "  Stages                    disabled\n");

  mystuff->stop_after_factor = read_choice(
      "StopAfterFactor", 2, 1, "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n",
      "WARNING: Cannot read StopAfterFactor from kavrin.ini, set to 1 by default\n");
  if (show) {
    static const char *const lines[] = {"  StopAfterFactor           disabled\n",
                                        "  StopAfterFactor           bitlevel\n",
                                        "  StopAfterFactor           class\n"};
    // The value indexes the table directly, relying on read_choice returning only 0 ... 2. Raising
    // the maximum above needs another line in the table.
    std::fputs(lines[mystuff->stop_after_factor], stdout);
  }

  mystuff->print_mode =
      read_choice("PrintMode", 1, 0, "WARNING: PrintMode must be 0 or 1, set to 0 by default\n",
                  "WARNING: Cannot read PrintMode from kavrin.ini, set to 0 by default\n");
  if (show)
    std::printf(mystuff->print_mode ? "  PrintMode                 compact\n"
                                    : "  PrintMode                 full\n");

  read_identity("V5UserID", mystuff->v5_user_id, show, "  V5UserID                  ");
  read_identity("ComputerID", mystuff->computer_id, show, "  ComputerID                ");

  // One level stricter than `show`: at verbosity 1 the templates are read and stored, and a
  // missing one is warned about, but their text is not displayed.
  const bool show_templates = mystuff->verbosity >= 2;
  read_progress_template("ProgressHeader", mystuff->progress_header, DEFAULT_PROGRESS_HEADER,
                         "WARNING, no ProgressHeader specified in kavrin.ini, using default\n",
                         show_templates, "  ProgressHeader            ");
  read_progress_template("ProgressFormat", mystuff->progress_format, DEFAULT_PROGRESS_FORMAT,
                         "WARNING, no ProgressFormat specified in kavrin.ini, using default\n",
                         show_templates, "  ProgressFormat            ");

  // A 2 in the file prints the warning and is stored as 0, so the echo line then says "no".
  mystuff->allow_sleep =
      read_choice("AllowSleep", 1, 0, "WARNING: AllowSleep must be 0 or 1, set to 0 by default\n",
                  "WARNING: Cannot read AllowSleep from kavrin.ini, set to 0 by default\n");
  if (show)
    std::printf(mystuff->allow_sleep ? "  AllowSleep                yes\n"
                                     : "  AllowSleep                no\n");

  mystuff->timestamp_in_results =
      read_choice("TimeStampInResults", 1, 0,
                  "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n",
                  "WARNING: Cannot read TimeStampInResults from kavrin.ini, set to 0 by default\n");
  if (show)
    std::printf(mystuff->timestamp_in_results ? "  TimeStampInResults        yes\n"
                                              : "  TimeStampInResults        no\n");
}
