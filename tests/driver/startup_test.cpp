// The built programs at start-up: options, help, errors and their exit statuses, banner,
// version and device blocks, the automatic parameters. Each case runs the binary in a fresh
// directory.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testsupport::run_program;
using testsupport::temp_dir;

// Both paths come from macros the build has to define. The same string is launched and expected in
// the usage line, so it must reach run_program and help_text unchanged.
const std::string kavrin = KAVRIN_BIN;
const std::string kavrin_less = KAVRIN_LESS_BIN;

// Compared byte for byte with the whole standard output, so any change to the program's help, even
// in spacing, has to be repeated here. The title line is followed by five empty lines, and the
// usage line shows the program under the path it was started with.
std::string help_text(const std::string &program) {
  return "kavrin v0.21: trial factoring of Mersenne numbers on NVIDIA GPUs\n"
         "\n\n\n\n\n"
         "Usage: " +
         program +
         " [options]\n"
         "  -h                     display this help and exit\n"
         "  -d <device number>     specify the device number used by this program\n"
         "  -tf <exp> <min> <max>  trial factor M<exp> from 2^<min> to 2^<max> and exit\n"
         "                         instead of parsing the worktodo file\n"
         "  -st                    run builtin selftest and exit\n"
         "  -st2                   same as -st but extended range for k_min/m_max\n"
         "  -v <number>            set verbosity (min = 0, default = 1, more = 2, max/debug = 3)\n"
         "\n"
         "options for debuging purposes\n"
         "  --timertest            run test of timer functions and exit\n"
         "  --sleeptest            run test of sleep functions and exit\n";
}

// The status and the output are both matched exactly. The "HELP" marker keeps the program path out
// of the table; the test puts in the real text when it compares.
struct option_case {
  std::vector<std::string> args;
  int status;
  std::string out; // the whole standard output; "HELP" for the help text
};

// Arguments take effect from left to right, and the first one that ends the run decides: "-h"
// before a bad "-d" gives help and status 0, the reverse order gives the error and status 1. A
// warning does not end parsing, so "-v 7 -v" prints both messages. 4294967296 is 2^32, one more
// than an unsigned 32-bit exponent can hold. Verbosity 0 silences the warning about a composite
// exponent but leaves the status at 1. The unknown "--foo" is skipped and the "-tf" after it still
// runs.
const option_case option_cases[] = {
    {{"-h"}, 0, "HELP"},
    {{"-h", "-d", "x"}, 0, "HELP"},
    {{"-d", "x", "-h"}, 1, "ERROR: can't parse <device number> for option \"-d\"\n"},
    {{"-d"}, 1, "ERROR: no device number specified for option \"-d\"\n"},
    {{"-d", "1x"}, 1, "ERROR: can't parse <device number> for option \"-d\"\n"},
    {{"-d", ""}, 1, "ERROR: can't parse <device number> for option \"-d\"\n"},
    {{"-d", "99999999999"}, 1, "ERROR: can't parse <device number> for option \"-d\"\n"},
    {{"-v"}, 1, "ERROR: no verbosity level specified for option \"-v\"\n"},
    {{"-v", "2x"}, 1, "ERROR: can't parse verbosity level for option \"-v\"\n"},
    {{"-v", "7", "-v"},
     1,
     "WARNING: maximum verbosity level is 3\nERROR: no verbosity level specified for option "
     "\"-v\"\n"},
    {{"-tf", "66362159", "64"}, 1, "ERROR: missing parameters for option \"-tf\"\n"},
    {{"-tf", "x", "64", "65"}, 1, "ERROR: can't parse parameter <exp> for option \"-tf\"\n"},
    {{"-tf", "-66362159", "64", "65"},
     1,
     "ERROR: can't parse parameter <exp> for option \"-tf\"\n"},
    {{"-tf", "4294967296", "64", "65"},
     1,
     "ERROR: can't parse parameter <exp> for option \"-tf\"\n"},
    {{"-tf", "66362159", "6x", "65"}, 1, "ERROR: can't parse parameter <min> for option \"-tf\"\n"},
    {{"-tf", "66362159", "64", "65.0"},
     1,
     "ERROR: can't parse parameter <max> for option \"-tf\"\n"},
    {{"-tf", "66362160", "64", "65"},
     1,
     "WARNING: exponent is not prime!\n         Ignoring TF M66362160 from 2^64 to 2^65!\n"},
    {{"-v", "0", "-tf", "66362160", "64", "65"}, 1, ""},
    {{"--foo", "-tf", "66362159", "70", "70"},
     1,
     "WARNING: bit_min >= bit_max doesn't make sense!\n"
     "         Ignoring TF M66362159 from 2^70 to 2^70!\n"},
};

TEST(Options, MessagesAndStatuses) {
  for (const auto &c : option_cases) {
    temp_dir dir;
    // Brackets keep an empty argument visible in a failure trace: {"-d", ""} becomes "[-d][]".
    std::string joined;
    for (const auto &a : c.args)
      joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const auto r = run_program(kavrin, c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out == "HELP" ? help_text(kavrin) : c.out);
  }
}

// The unparsable device number after "--sleeptest" would give status 1 if it were read, so status
// 0 shows that the sleep test runs and exits before later arguments are looked at.
TEST(Options, SleepTestPrintsEightLines) {
  temp_dir dir;
  const auto r = run_program(kavrin, {"--sleeptest", "-d", "x"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::regex line(R"(my_usleep\( *(\d+)\): t_min = +\d+us, t_max = +\d+us, t_avg = +\d+us)");
  std::vector<std::string> durations;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
    durations.push_back((*it)[1]);
  }
  // The durations double from 1000 us, ending at 1000 * 2^7 = 128000.
  EXPECT_EQ(durations, (std::vector<std::string>{"1000", "2000", "4000", "8000", "16000", "32000",
                                                 "64000", "128000"}));
  // The search above skips text that does not match, so the newline count is what catches extra
  // lines.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8);
  // The pattern accepts any padding; this pins the six-column width of the number.
  EXPECT_EQ(r.out.substr(0, 17), "my_usleep(  1000)");
}

TEST(Options, TimerTestReport) {
  temp_dir dir;
  const auto r = run_program(kavrin, {"--timertest"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // The pattern has to match the whole output. Counts and step sizes depend on the machine and are
  // left open, but a clock that steps backwards even once fails the test.
  const std::regex report("checking timer functions\n"
                          "  (\\d+) time measurements within ten seconds\n"
                          "  negative steps: 0\n"
                          "  zero steps:     \\d+\n"
                          "  positive steps: \\d+\n"
                          "  smallest \\(non-zero\\) time step: \\d+usec\n"
                          "  biggest time step:             \\d+usec\n");
  EXPECT_TRUE(std::regex_match(r.out, report)) << r.out;
}

// The start-up output from the banner to the automatic parameters.
struct startup_case {
  // Points at one of the path constants above, which outlive every case.
  const std::string *binary;
  std::vector<std::string> args;
  std::string ini;     // kavrin.ini content, empty: no file
  std::string threads; // KAVRIN_HOST_THREADS
  std::vector<std::string> expected_in_order;
  std::vector<std::string> absent;
};

// True describes kavrin, false kavrin_less. Both sieve sizes stay below the 32kiB limit, which is
// 262144 bits.
std::string compile_block(bool more) {
  return std::string("kavrin v0.21 (64bit built)\n\n"
                     "Compiletime options\n"
                     "  THREADS_PER_BLOCK         256\n"
                     "  SIEVE_SIZE_LIMIT          32kiB\n") +
         (more ? "  SIEVE_SIZE                193154bits\n"
               : "  SIEVE_SIZE                230945bits\n") +
         "  SIEVE_SPLIT               250\n" +
         (more ? "  MORE_CLASSES              enabled\n"
               : "  MORE_CLASSES              disabled\n");
}

// The leading newline ties the heading to the start of a line.
const std::string versions = "\nCUDA version info\n"
                             "  binary compiled for CUDA  8.0\n"
                             "  CUDA runtime version      8.0\n"
                             "  CUDA driver version       8.0\n";

// The thread count appears in the device name, so it must equal the case's KAVRIN_HOST_THREADS.
// Capability 0.0 has no known core count, which is why the first start-up case expects the "CUDA
// cores" lines to be absent.
std::string device_block(int threads) {
  return "\nCUDA device info\n"
         "  name                      host CPU, " +
         std::to_string(threads) +
         " threads\n"
         "  compute capability        0.0\n"
         "  max threads per block     1024\n";
}

// Each host thread counts as one multiprocessor, and the grid is threads * 256 doubled while it
// fits the limit chosen by GridSize. With 3 threads, 768 * 2^10 = 786432 for the default and 768 *
// 2^7 = 98304 for GridSize=0. Verbosity 7 is lowered to 3 and adds the random offset line; -2 is
// raised to 0, which leaves the banner but hides the blocks.
TEST(Startup, BannerVersionsDeviceAndAutomaticParameters) {
  const startup_case cases[] = {
      // No kavrin.ini: the default GridSize 3, then the start-up self-test and the work file.
      {&kavrin,
       {},
       "",
       "3",
       {compile_block(true), "\nRuntime options\n", versions, device_block(3),
        "  number of multiprocessors 3\n", "\nAutomatic parameters\n",
        "  threads per grid          786432\n", "\nrunning a simple selftest...\n",
        "selftest PASSED!\n\n", "ERROR: get_next_assignment(): can't open \"worktodo.txt\"\n"},
       {"CUDA cores per MP", "CUDA cores - total", "random selftest offset"}},
      {&kavrin_less,
       {"-tf", "66362159", "1", "20"},
       "GridSize=0\n",
       "3",
       {compile_block(false), versions, "  threads per grid          98304\n"},
       {}},
      {&kavrin,
       {"-tf", "66362159", "1", "20"},
       "GridSize=1\n",
       "5",
       {device_block(5), "  number of multiprocessors 5\n", "  threads per grid          163840\n"},
       {}},
      {&kavrin,
       {"-v", "7", "-tf", "66362159", "1", "20"},
       "GridSize=0\n",
       "2",
       {"WARNING: maximum verbosity level is 3\nkavrin v0.21 (64bit built)\n\nCompiletime "
        "options\n",
        "  threads per grid          131072\n  random selftest offset    "},
       {}},
      {&kavrin,
       {"-v", "-2", "-tf", "66362159", "1", "20"},
       "GridSize=0\n",
       "2",
       {"WARNING: minumum verbosity level is 0\nkavrin v0.21 (64bit built)\n\n"},
       {"Compiletime options", "CUDA version info", "CUDA device info", "Automatic parameters",
        "threads per grid"}},
      {&kavrin,
       {"-tf", "66362159", "1", "20", "--foo"},
       "GridSize=0\n",
       "2",
       {compile_block(true), "got assignment: exp=66362159 bit_min=1 bit_max=20"},
       {}},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    if (!c.ini.empty()) dir.write("kavrin.ini", c.ini);
    std::string joined;
    for (const auto &a : c.args)
      joined += "[" + a + "]";
    SCOPED_TRACE(*c.binary + " " + joined + " threads=" + c.threads);
    // Fixing the thread count makes the expected device name and grid size independent of the
    // machine running the test.
    const auto r = run_program(*c.binary, c.args, dir.path(), {"KAVRIN_HOST_THREADS=" + c.threads});
    // This includes the first case, whose run ends with the message about the missing work file.
    EXPECT_EQ(r.status, 0) << r.out;
    size_t pos = 0;
    for (const auto &piece : c.expected_in_order) {
      const size_t at = r.out.find(piece, pos);
      EXPECT_NE(at, std::string::npos) << "missing or out of order:\n"
                                       << piece << "\nin:\n"
                                       << r.out;
      // Moves past the match so that the next piece must come later. After a miss the position
      // stays put: npos plus a length of 10 would wrap to 9, and later pieces could then match out
      // of order.
      if (at != std::string::npos) pos = at + piece.size();
    }
    // Searched from the beginning of the output, not from the last match.
    for (const auto &piece : c.absent) {
      EXPECT_EQ(r.out.find(piece), std::string::npos) << "unexpected: " << piece << "\nin:\n"
                                                      << r.out;
    }
  }
}

// Both values parse as integers, so the failure comes from selecting the device and not from the
// option parser, unlike "1x" above.
TEST(Startup, BadDeviceNumber) {
  temp_dir dir;
  for (const char *device : {"1", "-1"}) {
    const auto r = run_program(kavrin, {"-d", device}, dir.path());
    EXPECT_EQ(r.status, 1);
    // Stops before the error description, whose wording is left open; 101 is
    // cudaErrorInvalidDevice.
    const std::string expect =
        std::string("cudaSetDevice(") + device + ") failed\n  cudaGetLastError() returned 101: ";
    const size_t at = r.out.find(expect);
    // Fatal because the position is used in the arithmetic below; a failure for "1" also skips
    // "-1".
    ASSERT_NE(at, std::string::npos) << r.out;
    // The error line is the last output: nothing of the device set-up follows.
    EXPECT_EQ(r.out.find("CUDA device info"), std::string::npos);
    // The first newline after the prefix must be the last character of the output.
    EXPECT_EQ(r.out.find('\n', at + expect.size()), r.out.size() - 1);
  }
}

} // namespace
