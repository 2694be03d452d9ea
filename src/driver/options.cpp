// Command-line parsing. Arguments are examined from first to last and compared with the
// option names exactly; anything that is no option is ignored without a message.
#include "driver/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/timer.h"
#include "work/assignment.h"

// The text is read as a 64-bit number first, so a value just outside int is still seen exactly:
// "2147483648" converts without error and is then refused against INT_MAX. *value is written only
// on success, so a caller's default survives a failure.
bool parse_int32(const char *text, int *value) {
  char *end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call would
  // refuse a good number.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // The test on end is needed for an empty argument: there *end is already the terminator, and the
  // text would otherwise pass as 0.
  if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parse_uint32(const char *text, unsigned int *value) {
  // strtoull accepts a minus sign and negates the number modulo 2^64, so "-18446744073709551615"
  // would read as 1: a minus sign after the leading white space is refused first.
  const char *digits = text;
  // isspace is undefined for negative values other than EOF, hence the cast. The terminator is no
  // space, so the loop ends within the string.
  while (std::isspace(static_cast<unsigned char>(*digits)))
    ++digits;
  if (*digits == '-') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // Where unsigned long long is wider than unsigned int, "4294967296" sets no ERANGE; only the
  // comparison with UINT_MAX refuses it.
  if (end == text || *end != '\0' || errno == ERANGE || v > UINT_MAX) return false;
  *value = static_cast<unsigned int>(v);
  return true;
}

void print_usage(const char *program_name) {
  std::printf("kavrin v%s: trial factoring of Mersenne numbers on NVIDIA GPUs\n", PROGRAM_VERSION);
  std::printf("\n");
  std::printf("\n");
  std::printf("\n\n\n");
  std::printf("Usage: %s [options]\n", program_name);
  std::printf("  -h                     display this help and exit\n");
  std::printf("  -d <device number>     specify the device number used by this program\n");
  std::printf("  -tf <exp> <min> <max>  trial factor %s<exp> from 2^<min> to 2^<max> and exit\n",
              "M");
  std::printf("                         instead of parsing the worktodo file\n");
  std::printf("  -st                    run builtin selftest and exit\n");
  std::printf("  -st2                   same as -st but extended range for k_min/m_max\n");
  std::printf("  -v <number>            set verbosity (min = 0, default = 1, more = 2, max/debug "
              "= 3)\n");
  std::printf("\n");
  std::printf("options for debuging purposes\n");
  std::printf("  --timertest            run test of timer functions and exit\n");
  std::printf("  --sleeptest            run test of sleep functions and exit\n");
}

// Options take effect as they are met, so a repeated one overrides the earlier, and -h or a test
// option ends the scan before later arguments are looked at. mystuff must hold its defaults
// already, because -tf reads the verbosity.
int parse_options(int argc, char **argv, mystuff_t *mystuff, options_t *options) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!std::strcmp(arg, "-h")) {
      print_usage(argv[0]);
      return 0;
    } else if (!std::strcmp(arg, "-d")) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no device number specified for option \"-d\"\n");
        return 1;
      }
      if (!parse_int32(argv[i + 1], &options->device)) {
        std::printf("ERROR: can't parse <device number> for option \"-d\"\n");
        return 1;
      }
      ++i;
    } else if (!std::strcmp(arg, "-tf")) {
      if (i + 3 >= argc) {
        std::printf("ERROR: missing parameters for option \"-tf\"\n");
        return 1;
      }
      // The three values stay in locals until check_assignment accepts them, so options never
      // holds half an assignment.
      unsigned int exponent;
      int bit_min, bit_max;
      if (!parse_uint32(argv[i + 1], &exponent)) {
        std::printf("ERROR: can't parse parameter <exp> for option \"-tf\"\n");
        return 1;
      }
      if (!parse_int32(argv[i + 2], &bit_min)) {
        std::printf("ERROR: can't parse parameter <min> for option \"-tf\"\n");
        return 1;
      }
      if (!parse_int32(argv[i + 3], &bit_max)) {
        std::printf("ERROR: can't parse parameter <max> for option \"-tf\"\n");
        return 1;
      }
      // The verbosity used here is the one set so far: a -v after -tf comes too late for this
      // check.
      if (!check_assignment(exponent, bit_min, bit_max, mystuff->verbosity)) return 1;
      options->tf_exponent = exponent;
      options->tf_bit_min = bit_min;
      options->tf_bit_max = bit_max;
      options->work_from_file = false;
      // Steps over the three values; the loop's own increment then reaches the next option. With
      // -tf at 1, i becomes 4 and then 5.
      i += 3;
    } else if (!std::strcmp(arg, "-st")) {
      // kavrin_main tests this mode before it looks at the assignment, so a -tf on the same
      // command line is checked but not worked on.
      mystuff->run_mode = RUN_MODE_SELFTEST_FULL;
      mystuff->selftest_kind = SELFTEST_KIND_ST;
    } else if (!std::strcmp(arg, "-st2")) {
      mystuff->run_mode = RUN_MODE_SELFTEST_FULL;
      mystuff->selftest_kind = SELFTEST_KIND_ST2;
    } else if (!std::strcmp(arg, "--timertest")) {
      run_timer_test();
      return 0;
    } else if (!std::strcmp(arg, "--sleeptest")) {
      run_sleep_test();
      return 0;
    } else if (!std::strcmp(arg, "-v")) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no verbosity level specified for option \"-v\"\n");
        return 1;
      }
      int level;
      if (!parse_int32(argv[i + 1], &level)) {
        std::printf("ERROR: can't parse verbosity level for option \"-v\"\n");
        return 1;
      }
      // A number out of range is clamped with a warning and start-up goes on: 7 becomes 3, -2
      // becomes 0.
      if (level > 3) {
        std::printf("WARNING: maximum verbosity level is 3\n");
        level = 3;
      } else if (level < 0) {
        std::printf("WARNING: minumum verbosity level is 0\n");
        level = 0;
      }
      mystuff->verbosity = level;
      ++i;
    }
  }
  return STARTUP_GO_ON;
}
