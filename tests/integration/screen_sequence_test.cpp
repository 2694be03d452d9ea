// The whole screen output of a short -tf run of kavrin-lessclasses, banner through time
// report, byte for byte with the run-dependent figures masked: settings block, device block,
// start-up self-test, assignment, k range, kernel, the progress header before the 1st, 21st,
// 41st ... line, the factor line right after the progress line of its class, the range line
// and the time report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integration/kavrin_run.h"
#include "integration/output_mask.h"

namespace {

// Runs the 420-class build once in a temporary directory with this ini and compares what it prints
// with one string put together in print order. The string starts from a fixed block, gains the
// assignment lines, then 96 progress rows with headers and the factor line woven in, and ends with
// the summary. The fixed block, the header and the rows all show values set in this ini, so a
// change here has to be carried through to them.
const char *const full_ini = "SievePrimes=2000\n"
                             "SievePrimesAdjust=1\n"
                             "SievePrimesMin=2000\n"
                             "SievePrimesMax=200000\n"
                             "SieveThreads=1\n"
                             "NumStreams=3\n"
                             "CPUStreams=3\n"
                             "GridSize=0\n"
                             "SieveOnGPU=0\n"
                             "Checkpoints=0\n"
                             "CheckpointDelay=30\n"
                             "WorkFileAddDelay=0\n"
                             "Stages=0\n"
                             "StopAfterFactor=0\n"
                             "PrintMode=0\n"
                             "V5UserID=alice\n"
                             "ComputerID=box1\n"
                             "ProgressHeader=Date   Time     Pct    ETA | Exponent    Bits | "
                             "GHz-d/day    Sieve     Wait\n"
                             "ProgressFormat=%d %T  %p %e | %M %l-%u |   %g  %s  %W%%\n"
                             "AllowSleep=0\n"
                             "TimeStampInResults=0\n"
                             "JSONResults=1\n";

// Settings appear in their printed form, not as the ini spells them: Checkpoints=0 becomes
// disabled, CheckpointDelay=30 becomes 30s and PrintMode=0 becomes full. SieveOnGPU,
// ProgressHeader and ProgressFormat have no line of their own here. Spacing and blank lines count,
// because the whole string is compared at once.
const char *const start_up = "kavrin v0.21 (64bit built)\n"
                             "\n"
                             "Compiletime options\n"
                             "  THREADS_PER_BLOCK         256\n"
                             "  SIEVE_SIZE_LIMIT          32kiB\n"
                             "  SIEVE_SIZE                230945bits\n"
                             "  SIEVE_SPLIT               250\n"
                             "  MORE_CLASSES              disabled\n"
                             "\n"
                             "Runtime options\n"
                             "  SievePrimes               2000\n"
                             "  SievePrimesAdjust         1\n"
                             "  SievePrimesMin            2000\n"
                             "  SievePrimesMax            200000\n"
                             "  SieveThreads              1\n"
                             "  NumStreams                3\n"
                             "  CPUStreams                3\n"
                             "  GridSize                  0\n"
                             "  Checkpoints               disabled\n"
                             "  CheckpointDelay           30s\n"
                             "  WorkFileAddDelay          disabled\n"
                             "  Stages                    disabled\n"
                             "  StopAfterFactor           disabled\n"
                             "  PrintMode                 full\n"
                             "  V5UserID                  alice\n"
                             "  ComputerID                box1\n"
                             "  AllowSleep                no\n"
                             "  TimeStampInResults        no\n"
                             "  JSONResults               enabled\n"
                             "\n"
                             "CUDA version info\n"
                             "  binary compiled for CUDA  8.0\n"
                             "  CUDA runtime version      8.0\n"
                             "  CUDA driver version       8.0\n"
                             "\n"
                             "CUDA device info\n"
                             "  name                      host CPU, 2 threads\n"
                             "  compute capability        0.0\n"
                             "  max threads per block     1024\n"
                             "  max shared memory per MP  102400 byte\n"
                             "  number of multiprocessors 2\n"
                             "  clock rate (CUDA cores)   <n>MHz\n"
                             "  memory clock rate:        <n>MHz\n"
                             "  memory bus width:         128 bit\n"
                             "\n"
                             "Automatic parameters\n"
                             "  threads per grid          131072\n"
                             "\n"
                             "running a simple selftest...\n"
                             "Selftest statistics\n"
                             "  number of tests           55\n"
                             "  successfull tests         55\n"
                             "\n"
                             "selftest PASSED!\n"
                             "\n";

// Must stay equal to the ProgressHeader value in full_ini plus a newline. The two are separate
// literals, so an edit to one needs the same edit to the other.
const char *const header =
    "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait\n";

TEST(ScreenSequence, ShortCommandLineRunFromBannerToTimeReport) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", full_ini);
  const auto run = e2e::run_kavrin(e2e::build::classes_420, dir, {"-tf", "100043", "1", "18"}, 2);
  // A failed run ends the test here with its output shown, before the long string comparison could
  // bury the cause.
  ASSERT_EQ(run.status, 0) << run.out;

  std::string expected = start_up;
  // The k range follows from f = 2 * k * 100043 + 1: 2 / 200086 rounds down to 0, and 2^18 /
  // 200086 = 262144 / 200086, about 1.3, rounds down to 1.
  expected += "got assignment: exp=100043 bit_min=1 bit_max=18 (0.00 GHz-days)\n"
              "Starting trial factoring M100043 from 2^1 to 2^18 (0.00 GHz-days)\n"
              " k_min =  0\n"
              " k_max =  1\n"
              "Using GPU kernel \"75bit_mul32\"\n";
  // One line per active class; the classes of k = 0 and k = 1 come first, and k = 1 gives the
  // factor 2 * 100043 + 1. A class of one grid leaves the CPU wait unmeasured.
  for (int done = 1; done <= 96; ++done) {
    // True for rows 1, 21, 41, 61 and 81, so five headers are expected, each added before its row.
    if (done % 20 == 1) expected += header;
    char line[128];
    // The percentage counts finished classes: row 2 gives 200 / 96 = 2.1 and row 96 gives 100.0.
    // The doubled percent sign leaves a single one after n.a. in the text. The 2000 is the
    // SievePrimes value from the ini, expected unchanged in all 96 rows.
    std::snprintf(line, sizeof line,
                  "<date> <time>  %5.1f <eta> | 100043      1-18 |      0.00     2000    n.a.%%\n",
                  done * 100.0 / 96);
    expected += line;
    // The factor lies inside the range, as 2^17 = 131072 < 200087 < 2^18 = 262144. Appending after
    // the row puts it between the second and third progress lines.
    if (done == 2) expected += "M100043 has a factor: 200087\n";
  }
  // The lower bound is padded here, as 2^ 1, but not in the starting line above, as 2^1; the
  // comparison needs both spellings kept.
  expected += "found 1 factor for M100043 from 2^ 1 to 2^18 [kavrin 0.21 75bit_mul32]\n"
              "tf(): total time spent: <t>\n"
              "\n";

  // The placeholders in the expected text, such as <n>, <eta> and <t>, have to match what these
  // masks write, letter for letter.
  const std::string masked =
      e2e::mask_time_spent(e2e::mask_default_progress(e2e::mask_clock_rates(run.out)));
  EXPECT_EQ(masked, expected);
  // Checked apart and unmasked, so a stray message on stderr fails the test even when the screen
  // text is right.
  EXPECT_EQ(run.err, "");
}

} // namespace
