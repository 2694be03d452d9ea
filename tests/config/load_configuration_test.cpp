// load_configuration against small kavrin.ini fixtures written into a scratch directory:
// the fields it sets and the exact text it prints, warnings and "Runtime options" block.
//
// Every case starts from a file with a valid, non-default value for each key and replaces
// the lines of the keys it is about; its expected output is the valid file's block with
// the screen text of those keys replaced. The missing-file case is spelled out in full.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "state/mystuff.h"
#include "support/capture.h"
#include "support/process.h"

namespace {

using key_text = std::vector<std::pair<std::string, std::string>>;

// One line per key in reading order, every value valid and different from its default.
const key_text BASE_INI = {
    {"SievePrimes", "SievePrimes=50000\n"},
    {"SievePrimesAdjust", "SievePrimesAdjust=0\n"},
    {"SievePrimesMin", "SievePrimesMin=3000\n"},
    {"SievePrimesMax", "SievePrimesMax=150000\n"},
    {"SieveThreads", "SieveThreads=3\n"},
    {"NumStreams", "NumStreams=5\n"},
    {"CPUStreams", "CPUStreams=2\n"},
    {"GridSize", "GridSize=1\n"},
    {"SieveOnGPU", "SieveOnGPU=1\n"},
    {"GPUSievePrimes", "GPUSievePrimes=70000\n"},
    {"GPUSieveSize", "GPUSieveSize=32\n"},
    {"GPUSieveProcessSize", "GPUSieveProcessSize=8\n"},
    {"Checkpoints", "Checkpoints=0\n"},
    {"CheckpointDelay", "CheckpointDelay=120\n"},
    {"WorkFileAddDelay", "WorkFileAddDelay=300\n"},
    {"Stages", "Stages=0\n"},
    {"StopAfterFactor", "StopAfterFactor=2\n"},
    {"PrintMode", "PrintMode=1\n"},
    {"V5UserID", "V5UserID=carol\n"},
    {"ComputerID", "ComputerID=rig-7\n"},
    {"ProgressHeader", "ProgressHeader=Pct | Exponent\n"},
    {"ProgressFormat", "ProgressFormat=%p | %M %%\n"},
    {"AllowSleep", "AllowSleep=1\n"},
    {"TimeStampInResults", "TimeStampInResults=1\n"},
    {"JSONResults", "JSONResults=0\n"},
};

// Describes what one key contributes to the printed block. Entries stand in the order
// load_configuration prints them, because expected_output joins them in table order and the result
// is compared as one string. Moving a line in the program's output therefore means moving its
// entry here too.
struct screen_line {
  // The name used to look up a case's replacement text, spelled as in BASE_INI and not as on the
  // screen: the entry for SieveOnGPU prints the label "GPU Sieving". The comparison is exact, so a
  // replacement filed under "GPU Sieving" would not be picked up.
  const char *key;
  // A complete screen line with its line end, since the texts are joined with nothing between
  // them. The value starts after 28 characters: two blanks, then the label padded to 26, so
  // SievePrimes (11 characters) is followed by 15 blanks.
  const char *text;
  // Both ends are inclusive. Most lines use 1 to 3, "GPU Sieving" only 1, and the two progress
  // templates 2 to 3. No range reaches 0, which is why the valid file prints nothing at verbosity
  // 0. The limits apply to the text above only, not to a case's replacement for it.
  int min_verbosity, max_verbosity; // the text shows at these verbosities
};

// The block BASE_INI gives.
const screen_line BASE_SCREEN[] = {
    {"SievePrimes", "  SievePrimes               50000\n", 1, 3},
    {"SievePrimesAdjust", "  SievePrimesAdjust         0\n", 1, 3},
    {"SievePrimesMin", "  SievePrimesMin            3000\n", 1, 3},
    {"SievePrimesMax", "  SievePrimesMax            150000\n", 1, 3},
    {"SieveThreads", "  SieveThreads              3\n", 1, 3},
    {"NumStreams", "  NumStreams                5\n", 1, 3},
    {"CPUStreams", "  CPUStreams                2\n", 1, 3},
    {"GridSize", "  GridSize                  1\n", 1, 3},
    {"SieveOnGPU", "  GPU Sieving               enabled\n", 1, 1},
    {"GPUSievePrimes", "  GPUSievePrimes            70000\n", 1, 3},
    {"GPUSieveSize", "  GPUSieveSize              32Mi bits\n", 1, 3},
    {"GPUSieveProcessSize", "  GPUSieveProcessSize       8Ki bits\n", 1, 3},
    {"Checkpoints", "  Checkpoints               disabled\n", 1, 3},
    {"CheckpointDelay", "  CheckpointDelay           120s\n", 1, 3},
    {"WorkFileAddDelay", "  WorkFileAddDelay          300s\n", 1, 3},
    {"Stages", "  Stages                    disabled\n", 1, 3},
    {"StopAfterFactor", "  StopAfterFactor           class\n", 1, 3},
    {"PrintMode", "  PrintMode                 compact\n", 1, 3},
    {"V5UserID", "  V5UserID                  carol\n", 1, 3},
    {"ComputerID", "  ComputerID                rig-7\n", 1, 3},
    {"ProgressHeader", "  ProgressHeader            \"Pct | Exponent\"\n", 2, 3},
    {"ProgressFormat", "  ProgressFormat            \"%p | %M %%\"\n", 2, 3},
    {"AllowSleep", "  AllowSleep                yes\n", 1, 3},
    {"TimeStampInResults", "  TimeStampInResults        yes\n", 1, 3},
    {"JSONResults", "  JSONResults               disabled\n", 1, 3},
};

// One expected integer member after loading. A list of these lets each case name just the members
// it cares about, and lets expect_fields check them in a single loop.
struct int_field {
  const char *name;
  // A pointer to member names the field without tying it to an object, so the static CASES table
  // can be built before any mystuff_t exists. Only members of type int fit; a member of another
  // integer type would not compile here.
  int mystuff_t::*field;
  // The value as stored, which is not always the number in the file. GPUSieveSize=32 is stored as
  // 32 * 1048576 = 33554432, GPUSieveProcessSize=8 as 8 * 1024 = 8192, and GridSize=1 as 131072 *
  // 2 = 262144. The upper limit 2047 gives 2146435072, which still fits a 32-bit int; 2048 would
  // give 2^31 and not fit.
  int want;
};

// The counterpart of int_field for text members. It reads through a function, as the text is
// compared by content and the members need not share one type.
struct text_field {
  const char *name;
  // Returns a pointer to the text inside the given object, so the result is usable only while that
  // object lives. A plain function pointer is enough because the lambdas made by TEXT capture
  // nothing.
  const char *(*get)(const mystuff_t &);
  // Held as std::string so that comparing it with the const char * from get compares characters
  // and not addresses. It also lets a case compute its expectation, as in CHARS60.substr(0, 49).
  std::string want;
};

// Builds an int_field from a member name, using it once as text for failure messages and once as
// the pointer to member. INT(sieve_primes, 2000) becomes int_field{"sieve_primes",
// &mystuff_t::sieve_primes, 2000}. Only f is tied to mystuff_t, so v may be a local variable of
// the same name, as in INT(verbosity, verbosity).
#define INT(f, v)                                                                                  \
  int_field {                                                                                      \
#f, &mystuff_t::f, v                                                                           \
  }
// Builds a text_field the same way, with a captureless lambda that converts to the function
// pointer type of get. The member must convert to const char *. The expected value stands outside
// the lambda, so it may use whatever is in scope at the place of use. Commas in it are fine inside
// parentheses: CHARS300.substr(0, 234) is still one macro argument.
#define TEXT(f, v)                                                                                 \
  text_field {                                                                                     \
#f, [](const mystuff_t &m) -> const char * { return m.f; }, v                                  \
  }

// One row of the table, written as differences from the valid file on both the input and the
// output side. The two lists need not name the same keys. SievePrimesBelowMin changes only the
// SievePrimes line, yet replaces the screen text of SievePrimesMin as well: 1000 is raised to
// 2000, and the untouched minimum of 3000 then lies above it and falls back to 2000.
struct config_case {
  // Becomes the last part of the gtest name, so within CASES it has to be unique, non-empty and
  // made of letters and digits. expected_output does not read it, which is why the valid-file test
  // can pass "" when it builds a case by hand.
  const char *name;
  // Used twice: run_load puts it into the struct before loading, and expected_output uses it to
  // decide about the heading and the base lines. Both have to see the same number or the
  // comparison means nothing.
  int verbosity;
  // A replacement may hold several lines or none, and this shifts the line numbers of the keys
  // after it. Warnings quote line numbers, so a case that expects them depends on everything
  // written before its key.
  key_text ini;    // key -> text in place of the key's BASE_INI line ("" drops it)
  // This text is taken as it stands at any verbosity, so it has to be written for the verbosity of
  // the case. At verbosity 3 a missing SieveOnGPU is replaced by its warning alone, since the "GPU
  // Sieving" line belongs to verbosity 1. An empty text means that the key prints nothing.
  key_text screen; // key -> everything printed in place of the key's BASE_SCREEN text
  // Only the members listed here are compared; a wrong value in another member goes unnoticed
  // unless it shows in the printed text, which is compared in full for each case.
  std::vector<int_field> ints;
  // The default lets cases about integer keys leave this list out. Cases about text keys have to
  // write an empty list for ints first, because the members are filled by position.
  std::vector<text_field> texts = {};
};

// Looks a key up by exact comparison and tells two situations apart that the callers treat
// differently: a null pointer means the key is not listed and the base text stays, while a pointer
// to an empty string means the key is listed and its text is dropped. The pointer leads into the
// list, so it must not outlive it.
const std::string *find(const key_text &list, const std::string &key) {
  // The first entry of a key wins, and a second entry of the same key in one case would have no
  // effect. To give a key several lines, put them all into one entry's text.
  for (const auto &entry : list)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

// Builds the text of kavrin.ini by walking BASE_INI and swapping in the changed lines. The keys
// keep their order whatever order the changes are listed in, and a change for a key that BASE_INI
// does not have is left out.
std::string fixture(const key_text &changes) {
  std::string ini;
  for (const auto &[key, line] : BASE_INI) {
    const std::string *changed = find(changes, key);
    // Lines carry their own line ends, so nothing is added between them. A replacement without a
    // final "\n" would run into the line of the next key.
    ini += changed ? *changed : line;
  }
  return ini;
}

// Builds the complete text a case should print, heading included, so that a missing, extra or
// misplaced line makes the comparison fail. It works from the table and the case alone and never
// looks at the loaded struct.
std::string expected_output(const config_case &c) {
  // The heading starts with an empty line and appears from verbosity 1 on. At verbosity 0 the
  // output begins directly with the first warning, or stays empty if there is none.
  std::string out = c.verbosity >= 1 ? "\nRuntime options\n" : "";
  for (const screen_line &line : BASE_SCREEN) {
    // A replacement is tested for first and skips the verbosity check, because warnings show at
    // verbosity 0 too. In Verbosity0PrintsOnlyWarnings the three replaced keys give three
    // warnings, and the remaining keys fall through to the range check and add nothing.
    if (const std::string *changed = find(c.screen, line.key))
      out += *changed;
    else if (c.verbosity >= line.min_verbosity && c.verbosity <= line.max_verbosity)
      out += line.text;
  }
  return out;
}

// Runs load_configuration in a scratch directory holding `ini` as kavrin.ini (no file for
// a null pointer), starting from the start-up defaults; returns what it printed.
std::string run_load(const std::string *ini, int verbosity, mystuff_t *mystuff) {
  // Declared before in_dir, which is built from its path. Locals are destroyed in reverse order,
  // so the directory object outlives both the directory change and the capture.
  testsupport::temp_dir dir;
  // A null pointer and an empty string are different inputs: null leaves the directory without
  // kavrin.ini, while an empty string would still write a file, just one without any lines.
  if (ini) dir.write("kavrin.ini", *ini);
  // load_configuration is passed no path, so the fixture is put in its way through the current
  // directory. The working directory belongs to the whole process, so two of these runs must not
  // overlap in threads of one process.
  testsupport::scoped_chdir in_dir(dir.path());
  // Callers pass a struct they have not initialised, so this has to come before anything else
  // touches it. Verbosity is set afterwards, on top of the start-up values, and before loading,
  // because it decides what gets printed.
  mystuff_init(mystuff);
  mystuff->verbosity = verbosity;
  // Started only now, so that the returned text holds what is printed from here on and nothing
  // from the set-up.
  testsupport::stdout_capture capture;
  // Zero is expected in each run, also for out-of-range values and for a file that does not exist:
  // such problems are reported as warnings and answered with a fallback value. EXPECT is needed
  // here because the ASSERT macros return without a value and do not compile in a function that
  // returns a string.
  EXPECT_EQ(load_configuration(mystuff), 0);
  return capture.finish();
}

// Compares the listed members with their expected values. The checks are EXPECTs, so one wrong
// member does not hide the others, and the member's name is added to the message because the
// failing expression reads the same for each entry.
void expect_fields(const mystuff_t &m, const std::vector<int_field> &ints,
                   const std::vector<text_field> &texts) {
  // m.*(f.field) applies the stored pointer to member to this object. An empty list simply checks
  // nothing.
  for (const int_field &f : ints)
    EXPECT_EQ(m.*(f.field), f.want) << f.name;
  for (const text_field &f : texts)
    EXPECT_EQ(f.get(m), f.want) << f.name;
}

// Filler that places a key right at or just before the border between two pieces of a long line.
// L99 fills the first integer piece, so "SievePrimes=7000" opens the second and is found. With L98
// the "S" still falls into the first piece, the second begins with "ievePrimes=7000", and the key
// counts as missing. L249 and L248 do the same for text keys. These constants must stay above
// CASES, whose initialiser reads them: objects in one source file are initialised in order of
// definition.
const std::string L99(99, '#'), L98(98, '#'), L249(249, '#'), L248(248, '#');
// 26 + 26 + 8 = 60 characters, all different, so a cut at the wrong place shows in the comparison.
// The first 49 are the lower-case letters and the upper-case ones up to W.
const std::string CHARS60 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567";
// Longer than one 249-character piece even without its key. "ProgressHeader=" takes 15 characters,
// which leaves 234 for the value: all of x, all of y and 34 of z. The remaining 66 z form the
// start of the next piece, which does not begin with the key and so adds nothing.
const std::string CHARS300 = std::string(100, 'x') + std::string(100, 'y') + std::string(100, 'z');

// The order of checks shows in the warnings. GPUSieveProcessSize=50 is first rounded to 48, and
// the limit warning then quotes 48, not 50, before 32 is used. Divisibility comes last: 64Mi is
// 65536Ki, which 24 does not divide, so 16 is used, while 63Mi is 64512Ki = 24 * 2688 and 24
// stays. A changed limit or default usually touches several rows, because one key's final value
// can decide how another is judged.
const std::vector<config_case> CASES = {
    // SievePrimes and its tuning range. The range is checked against the final depth.
    {"SievePrimesBelowMin",
     1,
     {{"SievePrimes", "SievePrimes=1000\n"}},
     {{"SievePrimes", "WARNING: Read SievePrimes=1000 from kavrin.ini, using min value (2000)\n"
                      "  SievePrimes               2000\n"},
      {"SievePrimesMin",
       "WARNING: Read SievePrimesMin=3000 from kavrin.ini, using min value (2000)\n"
       "  SievePrimesMin            2000\n"}},
     {INT(sieve_primes, 2000), INT(sieve_primes_min, 2000), INT(sieve_primes_max, 150000)}},
    {"SievePrimesAboveMax",
     1,
     {{"SievePrimes", "SievePrimes=300000\n"}},
     {{"SievePrimes", "WARNING: Read SievePrimes=300000 from kavrin.ini, using max value (200000)\n"
                      "  SievePrimes               200000\n"},
      {"SievePrimesMax",
       "WARNING: Read SievePrimesMax=150000 from kavrin.ini, using max value (200000)\n"
       "  SievePrimesMax            200000\n"}},
     {INT(sieve_primes, 200000), INT(sieve_primes_min, 3000), INT(sieve_primes_max, 200000)}},
    {"SievePrimesOnLowerBounds",
     1,
     {{"SievePrimes", "SievePrimes=2000\n"},
      {"SievePrimesMin", "SievePrimesMin=2000\n"},
      {"SievePrimesMax", "SievePrimesMax=2001\n"}},
     {{"SievePrimes", "  SievePrimes               2000\n"},
      {"SievePrimesMin", "  SievePrimesMin            2000\n"},
      {"SievePrimesMax", "  SievePrimesMax            2001\n"}},
     {INT(sieve_primes, 2000), INT(sieve_primes_min, 2000), INT(sieve_primes_max, 2001)}},
    {"SievePrimesOnUpperBounds",
     1,
     {{"SievePrimes", "SievePrimes=200000\n"},
      {"SievePrimesMin", "SievePrimesMin=199999\n"},
      {"SievePrimesMax", "SievePrimesMax=200000\n"}},
     {{"SievePrimes", "  SievePrimes               200000\n"},
      {"SievePrimesMin", "  SievePrimesMin            199999\n"},
      {"SievePrimesMax", "  SievePrimesMax            200000\n"}},
     {INT(sieve_primes, 200000), INT(sieve_primes_min, 199999), INT(sieve_primes_max, 200000)}},
    {"SievePrimesMinLimitIs199999",
     1,
     {{"SievePrimes", "SievePrimes=200000\n"},
      {"SievePrimesMin", "SievePrimesMin=200000\n"},
      {"SievePrimesMax", "SievePrimesMax=200000\n"}},
     {{"SievePrimes", "  SievePrimes               200000\n"},
      {"SievePrimesMin",
       "WARNING: Read SievePrimesMin=200000 from kavrin.ini, using min value (2000)\n"
       "  SievePrimesMin            2000\n"},
      {"SievePrimesMax", "  SievePrimesMax            200000\n"}},
     {INT(sieve_primes_min, 2000)}},
    {"SievePrimesMaxLimitIs2001",
     1,
     {{"SievePrimes", "SievePrimes=2000\n"},
      {"SievePrimesMin", "SievePrimesMin=2000\n"},
      {"SievePrimesMax", "SievePrimesMax=2000\n"}},
     {{"SievePrimes", "  SievePrimes               2000\n"},
      {"SievePrimesMin", "  SievePrimesMin            2000\n"},
      {"SievePrimesMax",
       "WARNING: Read SievePrimesMax=2000 from kavrin.ini, using max value (200000)\n"
       "  SievePrimesMax            200000\n"}},
     {INT(sieve_primes_max, 200000)}},
    {"SievePrimesMinAboveSievePrimes",
     1,
     {{"SievePrimes", "SievePrimes=5000\n"}, {"SievePrimesMin", "SievePrimesMin=8000\n"}},
     {{"SievePrimes", "  SievePrimes               5000\n"},
      {"SievePrimesMin",
       "WARNING: Read SievePrimesMin=8000 from kavrin.ini, using min value (2000)\n"
       "  SievePrimesMin            2000\n"},
      {"SievePrimesMax", "  SievePrimesMax            150000\n"}},
     {INT(sieve_primes, 5000), INT(sieve_primes_min, 2000)}},
    {"SievePrimesMaxBelowSievePrimes",
     1,
     {{"SievePrimes", "SievePrimes=5000\n"}, {"SievePrimesMax", "SievePrimesMax=4000\n"}},
     {{"SievePrimes", "  SievePrimes               5000\n"},
      {"SievePrimesMax",
       "WARNING: Read SievePrimesMax=4000 from kavrin.ini, using max value (200000)\n"
       "  SievePrimesMax            200000\n"}},
     {INT(sieve_primes_min, 3000), INT(sieve_primes_max, 200000)}},
    {"SievePrimesRangeCollapsedOntoDepth",
     1,
     {{"SievePrimes", "SievePrimes=5000\n"},
      {"SievePrimesMin", "SievePrimesMin=5000\n"},
      {"SievePrimesMax", "SievePrimesMax=5000\n"}},
     {{"SievePrimes", "  SievePrimes               5000\n"},
      {"SievePrimesMin", "  SievePrimesMin            5000\n"},
      {"SievePrimesMax", "  SievePrimesMax            5000\n"}},
     {INT(sieve_primes, 5000), INT(sieve_primes_min, 5000), INT(sieve_primes_max, 5000)}},
    {"SievePrimesRangeMissing",
     1,
     {{"SievePrimesMin", ""}, {"SievePrimesMax", ""}},
     {{"SievePrimesMin",
       "WARNING: Cannot read SievePrimesMin from kavrin.ini, using min value (2000)\n"
       "  SievePrimesMin            2000\n"},
      {"SievePrimesMax",
       "WARNING: Cannot read SievePrimesMax from kavrin.ini, using max value (200000)\n"
       "  SievePrimesMax            200000\n"}},
     {INT(sieve_primes_min, 2000), INT(sieve_primes_max, 200000)}},
    // The lines of SievePrimesAdjust, -Min and -Max stay; none of them is a SievePrimes line.
    {"SievePrimesMissingLongerKeysDoNotMatch",
     1,
     {{"SievePrimes", ""}},
     {{"SievePrimes",
       "WARNING: Cannot read SievePrimes from kavrin.ini, using default value (25000)\n"
       "  SievePrimes               25000\n"}},
     {INT(sieve_primes, 25000), INT(sieve_primes_adjust, 0), INT(sieve_primes_min, 3000)}},
    {"SievePrimesAdjustOutOfRange",
     1,
     {{"SievePrimesAdjust", "SievePrimesAdjust=2\n"}},
     {{"SievePrimesAdjust", "WARNING: SievePrimesAdjust must be 0 or 1, using default value (1)\n"
                            "  SievePrimesAdjust         1\n"}},
     {INT(sieve_primes_adjust, 1)}},
    {"SievePrimesAdjustNegative",
     1,
     {{"SievePrimesAdjust", "SievePrimesAdjust=-1\n"}},
     {{"SievePrimesAdjust", "WARNING: SievePrimesAdjust must be 0 or 1, using default value (1)\n"
                            "  SievePrimesAdjust         1\n"}},
     {INT(sieve_primes_adjust, 1)}},

    // Sieve threads: 0 (chosen from the device) up to 64.
    {"SieveThreadsAboveMax",
     1,
     {{"SieveThreads", "SieveThreads=65\n"}},
     {{"SieveThreads", "WARNING: Read SieveThreads=65 from kavrin.ini, using max value (64)\n"
                       "  SieveThreads              64\n"}},
     {INT(sieve_threads_setting, 64)}},
    {"SieveThreadsBelowMin",
     1,
     {{"SieveThreads", "SieveThreads=-1\n"}},
     {{"SieveThreads", "WARNING: Read SieveThreads=-1 from kavrin.ini, using min value (0)\n"
                       "  SieveThreads              0\n"}},
     {INT(sieve_threads_setting, 0)}},

    // Streams and grid.
    {"StreamsBelowMinAndAboveMax",
     1,
     {{"NumStreams", "NumStreams=0\n"}, {"CPUStreams", "CPUStreams=6\n"}},
     {{"NumStreams", "WARNING: Read NumStreams=0 from kavrin.ini, using min value (1)\n"
                     "  NumStreams                1\n"},
      {"CPUStreams", "WARNING: Read CPUStreams=6 from kavrin.ini, using max value (5)\n"
                     "  CPUStreams                5\n"}},
     {INT(num_streams, 1), INT(cpu_streams, 5)}},
    {"StreamsAboveMaxAndBelowMin",
     1,
     {{"NumStreams", "NumStreams=11\n"}, {"CPUStreams", "CPUStreams=-3\n"}},
     {{"NumStreams", "WARNING: Read NumStreams=11 from kavrin.ini, using max value (10)\n"
                     "  NumStreams                10\n"},
      {"CPUStreams", "WARNING: Read CPUStreams=-3 from kavrin.ini, using min value (1)\n"
                     "  CPUStreams                1\n"}},
     {INT(num_streams, 10), INT(cpu_streams, 1)}},
    {"StreamsOnBounds",
     1,
     {{"NumStreams", "NumStreams=10\n"}, {"CPUStreams", "CPUStreams=1\n"}},
     {{"NumStreams", "  NumStreams                10\n"},
      {"CPUStreams", "  CPUStreams                1\n"}},
     {INT(num_streams, 10), INT(cpu_streams, 1)}},
    {"GridSizeBelowMin",
     1,
     {{"GridSize", "GridSize=-1\n"}},
     {{"GridSize", "WARNING: Read GridSize=-1 from kavrin.ini, using min value (0)\n"
                   "  GridSize                  0\n"}},
     {INT(threads_per_grid_limit, 131072)}},
    {"GridSizeAboveMax",
     1,
     {{"GridSize", "GridSize=4\n"}},
     {{"GridSize", "WARNING: Read GridSize=4 from kavrin.ini, using max value (3)\n"
                   "  GridSize                  3\n"}},
     {INT(threads_per_grid_limit, 1048576)}},
    {"GridSize0",
     1,
     {{"GridSize", "GridSize=0\n"}},
     {{"GridSize", "  GridSize                  0\n"}},
     {INT(threads_per_grid_limit, 131072)}},
    {"GridSize2",
     1,
     {{"GridSize", "GridSize=2\n"}},
     {{"GridSize", "  GridSize                  2\n"}},
     {INT(threads_per_grid_limit, 524288)}},

    // The GPU sieve switch and the keys it gates.
    {"SieveOnGPUOffIgnoresGpuKeys",
     1,
     {{"SieveOnGPU", "SieveOnGPU=0\n"},
      {"GPUSievePrimes", "GPUSievePrimes=-1\n"},
      {"GPUSieveSize", "GPUSieveSize=9999\n"},
      {"GPUSieveProcessSize", "GPUSieveProcessSize=12\n"}},
     {{"SieveOnGPU", ""},
      {"GPUSievePrimes", ""},
      {"GPUSieveSize", ""},
      {"GPUSieveProcessSize", ""}},
     {INT(sieve_on_gpu, 0), INT(gpu_sieve_primes, 82486), INT(gpu_sieve_size, 67108864),
      INT(gpu_sieve_process_size, 16384)}},
    {"SieveOnGPUOffAtVerbosity2",
     2,
     {{"SieveOnGPU", "SieveOnGPU=0\n"}, {"GPUSieveSize", ""}},
     {{"GPUSievePrimes", ""}, {"GPUSieveSize", ""}, {"GPUSieveProcessSize", ""}},
     {INT(sieve_on_gpu, 0), INT(gpu_sieve_size, 67108864)}},
    {"SieveOnGPUOutOfRange",
     1,
     {{"SieveOnGPU", "SieveOnGPU=2\n"}},
     {{"SieveOnGPU", "WARNING: Read SieveOnGPU=2 from kavrin.ini, enabled by default\n"
                     "  GPU Sieving               enabled\n"}},
     {INT(sieve_on_gpu, 1), INT(gpu_sieve_primes, 70000)}},
    {"SieveOnGPUMissingAtVerbosity3",
     3,
     {{"SieveOnGPU", ""}},
     {{"SieveOnGPU", "WARNING: Cannot read SieveOnGPU from kavrin.ini, enabled by default\n"}},
     {INT(sieve_on_gpu, 1), INT(gpu_sieve_size, 33554432)}},
    {"GPUSievePrimesBelowMin",
     1,
     {{"GPUSievePrimes", "GPUSievePrimes=-1\n"}},
     {{"GPUSievePrimes", "WARNING: Read GPUSievePrimes=-1 from kavrin.ini, using min value (0)\n"
                         "  GPUSievePrimes            0\n"}},
     {INT(gpu_sieve_primes, 0)}},
    {"GPUSievePrimesAboveMax",
     1,
     {{"GPUSievePrimes", "GPUSievePrimes=1075001\n"}},
     {{"GPUSievePrimes",
       "WARNING: Read GPUSievePrimes=1075001 from kavrin.ini, using max value (1075000)\n"
       "  GPUSievePrimes            1075000\n"}},
     {INT(gpu_sieve_primes, 1075000)}},
    {"GPUSieveSizeBelowMin",
     1,
     {{"GPUSieveSize", "GPUSieveSize=3\n"}},
     {{"GPUSieveSize", "WARNING: Read GPUSieveSize=3 from kavrin.ini, using min value (4)\n"
                       "  GPUSieveSize              4Mi bits\n"}},
     {INT(gpu_sieve_size, 4 << 20), INT(gpu_sieve_process_size, 8192)}},
    {"GPUSieveSizeAboveMax",
     1,
     {{"GPUSieveSize", "GPUSieveSize=2048\n"}},
     {{"GPUSieveSize", "WARNING: Read GPUSieveSize=2048 from kavrin.ini, using max value (2047)\n"
                       "  GPUSieveSize              2047Mi bits\n"}},
     {INT(gpu_sieve_size, 2146435072), INT(gpu_sieve_process_size, 8192)}},
    {"GPUSieveSizeMissing",
     1,
     {{"GPUSieveSize", ""}},
     {{"GPUSieveSize", "WARNING: Cannot read GPUSieveSize from kavrin.ini, using default value "
                       "(64)\n"
                       "  GPUSieveSize              64Mi bits\n"}},
     {INT(gpu_sieve_size, 67108864)}},

    // GPUSieveProcessSize: rounding, bounds, and divisibility of the sieve size, in order.
    {"ProcessSize12RoundsTo8",
     1,
     {{"GPUSieveProcessSize", "GPUSieveProcessSize=12\n"}},
     {{"GPUSieveProcessSize", "WARNING: GPUSieveProcessSize must be a multiple of 8\n"
                              "         --> changed GPUSieveProcessSize to 8\n"
                              "  GPUSieveProcessSize       8Ki bits\n"}},
     {INT(gpu_sieve_process_size, 8192)}},
    {"ProcessSize20RoundsTo16",
     1,
     {{"GPUSieveProcessSize", "GPUSieveProcessSize=20\n"}},
     {{"GPUSieveProcessSize", "WARNING: GPUSieveProcessSize must be a multiple of 8\n"
                              "         --> changed GPUSieveProcessSize to 16\n"
                              "  GPUSieveProcessSize       16Ki bits\n"}},
     {INT(gpu_sieve_process_size, 16384)}},
    {"ProcessSize50RoundsTo48ThenMax",
     1,
     {{"GPUSieveProcessSize", "GPUSieveProcessSize=50\n"}},
     {{"GPUSieveProcessSize",
       "WARNING: GPUSieveProcessSize must be a multiple of 8\n"
       "         --> changed GPUSieveProcessSize to 48\n"
       "WARNING: Read GPUSieveProcessSize=48 from kavrin.ini, using max value (32)\n"
       "  GPUSieveProcessSize       32Ki bits\n"}},
     {INT(gpu_sieve_process_size, 32768)}},
    {"ProcessSizeNegativeRoundsDownThenMin",
     1,
     {{"GPUSieveProcessSize", "GPUSieveProcessSize=-5\n"}},
     {{"GPUSieveProcessSize",
       "WARNING: GPUSieveProcessSize must be a multiple of 8\n"
       "         --> changed GPUSieveProcessSize to -16\n"
       "WARNING: Read GPUSieveProcessSize=-16 from kavrin.ini, using min value (8)\n"
       "  GPUSieveProcessSize       8Ki bits\n"}},
     {INT(gpu_sieve_process_size, 8192)}},
    {"ProcessSize40AboveMax",
     1,
     {{"GPUSieveProcessSize", "GPUSieveProcessSize=40\n"}},
     {{"GPUSieveProcessSize",
       "WARNING: Read GPUSieveProcessSize=40 from kavrin.ini, using max value (32)\n"
       "  GPUSieveProcessSize       32Ki bits\n"}},
     {INT(gpu_sieve_process_size, 32768)}},
    {"ProcessSize0BelowMin",
     1,
     {{"GPUSieveProcessSize", "GPUSieveProcessSize=0\n"}},
     {{"GPUSieveProcessSize",
       "WARNING: Read GPUSieveProcessSize=0 from kavrin.ini, using min value (8)\n"
       "  GPUSieveProcessSize       8Ki bits\n"}},
     {INT(gpu_sieve_process_size, 8192)}},
    {"ProcessSize24DoesNotDivide64Mi",
     1,
     {{"GPUSieveSize", "GPUSieveSize=64\n"}, {"GPUSieveProcessSize", "GPUSieveProcessSize=24\n"}},
     {{"GPUSieveSize", "  GPUSieveSize              64Mi bits\n"},
      {"GPUSieveProcessSize", "WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, "
                              "using default value (16)!\n"
                              "  GPUSieveProcessSize       16Ki bits\n"}},
     {INT(gpu_sieve_process_size, 16384)}},
    {"ProcessSize24Divides63Mi",
     1,
     {{"GPUSieveSize", "GPUSieveSize=63\n"}, {"GPUSieveProcessSize", "GPUSieveProcessSize=24\n"}},
     {{"GPUSieveSize", "  GPUSieveSize              63Mi bits\n"},
      {"GPUSieveProcessSize", "  GPUSieveProcessSize       24Ki bits\n"}},
     {INT(gpu_sieve_size, 63 << 20), INT(gpu_sieve_process_size, 24576)}},
    {"ProcessSizeMissing",
     1,
     {{"GPUSieveProcessSize", ""}},
     {{"GPUSieveProcessSize",
       "WARNING: Cannot read GPUSieveProcessSize from kavrin.ini, using default value (16)\n"
       "  GPUSieveProcessSize       16Ki bits\n"}},
     {INT(gpu_sieve_process_size, 16384)}},

    // Checkpoints and work additions.
    {"CheckpointsOutOfRangeDelayAboveMax",
     1,
     {{"Checkpoints", "Checkpoints=2\n"}, {"CheckpointDelay", "CheckpointDelay=901\n"}},
     {{"Checkpoints", "WARNING: Checkpoints must be 0 or 1, enabled by default\n"
                      "  Checkpoints               enabled\n"},
      {"CheckpointDelay", "WARNING: Maximum value for CheckpointDelay is 900s\n"
                          "  CheckpointDelay           900s\n"}},
     {INT(checkpoints, 1), INT(checkpoint_delay, 900)}},
    {"CheckpointDelayBelowMin",
     1,
     {{"CheckpointDelay", "CheckpointDelay=-1\n"}},
     {{"CheckpointDelay", "WARNING: Minimum value for CheckpointDelay is 0s\n"
                          "  CheckpointDelay           0s\n"}},
     {INT(checkpoint_delay, 0)}},
    {"CheckpointDelayOnBounds",
     1,
     {{"Checkpoints", "Checkpoints=1\n"}, {"CheckpointDelay", "CheckpointDelay=900\n"}},
     {{"Checkpoints", "  Checkpoints               enabled\n"},
      {"CheckpointDelay", "  CheckpointDelay           900s\n"}},
     {INT(checkpoints, 1), INT(checkpoint_delay, 900)}},
    {"WorkFileAddDelay0Disables",
     1,
     {{"WorkFileAddDelay", "WorkFileAddDelay=0\n"}},
     {{"WorkFileAddDelay", "  WorkFileAddDelay          disabled\n"}},
     {INT(add_file_delay, 0)}},
    {"WorkFileAddDelay10",
     1,
     {{"WorkFileAddDelay", "WorkFileAddDelay=10\n"}},
     {{"WorkFileAddDelay", "WARNING: Minimum value for WorkFileAddDelay is 30s\n"
                           "  WorkFileAddDelay          30s\n"}},
     {INT(add_file_delay, 30)}},
    {"WorkFileAddDelayNegative",
     1,
     {{"WorkFileAddDelay", "WorkFileAddDelay=-5\n"}},
     {{"WorkFileAddDelay", "WARNING: Minimum value for WorkFileAddDelay is 30s\n"
                           "  WorkFileAddDelay          30s\n"}},
     {INT(add_file_delay, 30)}},
    {"WorkFileAddDelayAboveMax",
     1,
     {{"WorkFileAddDelay", "WorkFileAddDelay=3601\n"}},
     {{"WorkFileAddDelay", "WARNING: Maximum value for WorkFileAddDelay is 3600s\n"
                           "  WorkFileAddDelay          3600s\n"}},
     {INT(add_file_delay, 3600)}},
    {"WorkFileAddDelay30",
     1,
     {{"WorkFileAddDelay", "WorkFileAddDelay=30\n"}},
     {{"WorkFileAddDelay", "  WorkFileAddDelay          30s\n"}},
     {INT(add_file_delay, 30)}},

    // The small-choice keys.
    {"ChoiceKeysOutOfRange",
     1,
     {{"Stages", "Stages=5\n"},
      {"StopAfterFactor", "StopAfterFactor=3\n"},
      {"PrintMode", "PrintMode=2\n"},
      {"AllowSleep", "AllowSleep=2\n"},
      {"TimeStampInResults", "TimeStampInResults=-1\n"},
      {"JSONResults", "JSONResults=2\n"}},
     {{"Stages", "WARNING: Stages must be 0 or 1, enabled by default\n"
                 "  Stages                    enabled\n"},
      {"StopAfterFactor", "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n"
                          "  StopAfterFactor           bitlevel\n"},
      {"PrintMode", "WARNING: PrintMode must be 0 or 1, set to 0 by default\n"
                    "  PrintMode                 full\n"},
      {"AllowSleep", "WARNING: AllowSleep must be 0 or 1, set to 0 by default\n"
                     "  AllowSleep                no\n"},
      {"TimeStampInResults", "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n"
                             "  TimeStampInResults        no\n"},
      {"JSONResults", "WARNING: JSONResults must be 0 or 1, enabled by default\n"
                      "  JSONResults               enabled\n"}},
     {INT(stages, 1), INT(stop_after_factor, 1), INT(print_mode, 0), INT(allow_sleep, 0),
      INT(timestamp_in_results, 0), INT(json_results, 1)}},
    {"StopAfterFactorNegative",
     1,
     {{"StopAfterFactor", "StopAfterFactor=-1\n"}},
     {{"StopAfterFactor", "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n"
                          "  StopAfterFactor           bitlevel\n"}},
     {INT(stop_after_factor, 1)}},
    {"StopAfterFactor0",
     1,
     {{"StopAfterFactor", "StopAfterFactor=0\n"}},
     {{"StopAfterFactor", "  StopAfterFactor           disabled\n"}},
     {INT(stop_after_factor, 0)}},

    // Text keys.
    {"V5UserIDCutTo49",
     1,
     {{"V5UserID", "V5UserID=" + CHARS60 + "\n"}},
     {{"V5UserID", "  V5UserID                  " + CHARS60.substr(0, 49) + "\n"}},
     {},
     {TEXT(v5_user_id, CHARS60.substr(0, 49))}},
    {"EmptyTextValueDoesNotCount",
     1,
     {{"V5UserID", "V5UserID=\nV5UserID=alice\nV5UserID=bob\n"}},
     {{"V5UserID", "WARNING: V5UserID is given more than once in kavrin.ini (lines 19 and 20), "
                   "using line 20\n"
                   "  V5UserID                  alice\n"}},
     {},
     {TEXT(v5_user_id, "alice")}},
    {"TextValueCrLfAndBlanks",
     1,
     {{"V5UserID", "V5UserID=alice\r\n"}, {"ComputerID", "ComputerID= my box \r\n"}},
     {{"V5UserID", "  V5UserID                  alice\n"},
      {"ComputerID", "  ComputerID                 my box \n"}},
     {},
     {TEXT(v5_user_id, "alice"), TEXT(computer_id, " my box ")}},
    {"IdentitiesMissingOrEmpty",
     1,
     {{"V5UserID", ""}, {"ComputerID", "ComputerID=\n"}},
     {{"V5UserID", "  V5UserID                  (none)\n"},
      {"ComputerID", "  ComputerID                (none)\n"}},
     {},
     {TEXT(v5_user_id, ""), TEXT(computer_id, "")}},
    {"ProgressTemplatesMissingAtVerbosity1",
     1,
     {{"ProgressHeader", ""}, {"ProgressFormat", "ProgressFormat=\r\n"}},
     {{"ProgressHeader", "WARNING, no ProgressHeader specified in kavrin.ini, using default\n"},
      {"ProgressFormat", "WARNING, no ProgressFormat specified in kavrin.ini, using default\n"}},
     {},
     {TEXT(progress_header,
           "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait"),
      TEXT(progress_format, "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%")}},
    {"ProgressTemplatesMissingAtVerbosity2",
     2,
     {{"ProgressHeader", ""}, {"ProgressFormat", ""}},
     {{"ProgressHeader",
       "WARNING, no ProgressHeader specified in kavrin.ini, using default\n"
       "  ProgressHeader            \"Date   Time     Pct    ETA | Exponent    Bits | "
       "GHz-d/day    Sieve     Wait\"\n"},
      {"ProgressFormat", "WARNING, no ProgressFormat specified in kavrin.ini, using default\n"
                         "  ProgressFormat            \"%d %T  %p %e | %M %l-%u |   %g  %s  "
                         "%W%%\"\n"}},
     {}},
    // The rest of a line is at most 249 - 15 characters after "ProgressHeader=".
    {"ProgressHeaderLongerThanAPiece",
     2,
     {{"ProgressHeader", "ProgressHeader=" + CHARS300 + "\n"}},
     {{"ProgressHeader", "  ProgressHeader            \"" + CHARS300.substr(0, 234) + "\"\n"}},
     {},
     {TEXT(progress_header, CHARS300.substr(0, 234))}},

    // Integer syntax: what follows the number, signs, blanks, line ends, the first counting line.
    {"IntegerWithBlanksAndComment",
     1,
     {{"SievePrimes", "SievePrimes=   30000 ; deeper sieve\n"},
      {"NumStreams", "NumStreams=+4\r\n"}},
     {{"SievePrimes", "  SievePrimes               30000\n"},
      {"NumStreams", "  NumStreams                4\n"}},
     {INT(sieve_primes, 30000), INT(num_streams, 4)}},
    {"FirstCountingLineWins",
     1,
     {{"SievePrimes",
       "SievePrimes=abc\nSievePrimes=\nSievePrimes=- 9\nSievePrimes=7000\nSievePrimes=9000\n"}},
     {{"SievePrimes", "WARNING: SievePrimes is given more than once in kavrin.ini (lines 1 and "
                      "2), using line 4\n"
                      "  SievePrimes               7000\n"}},
     {INT(sieve_primes, 7000)}},
    {"KeyNotInFirstColumnOrMisspelled",
     1,
     {{"NumStreams", "NumStreams =5\n NumStreams=6\nnumstreams=7\n#NumStreams=8\n"}},
     {{"NumStreams", "WARNING: Cannot read NumStreams from kavrin.ini, using default value (3)\n"
                     "  NumStreams                3\n"}},
     {INT(num_streams, 3)}},
    {"IntegerBeyondIntRangeClamps",
     1,
     {{"SievePrimes", "SievePrimes=99999999999\n"}, {"GridSize", "GridSize=-99999999999\n"}},
     {{"SievePrimes",
       "WARNING: Read SievePrimes=2147483647 from kavrin.ini, using max value (200000)\n"
       "  SievePrimes               200000\n"},
      {"SievePrimesMax",
       "WARNING: Read SievePrimesMax=150000 from kavrin.ini, using max value (200000)\n"
       "  SievePrimesMax            200000\n"},
      {"GridSize", "WARNING: Read GridSize=-2147483648 from kavrin.ini, using min value (0)\n"
                   "  GridSize                  0\n"}},
     {INT(sieve_primes, 200000), INT(threads_per_grid_limit, 131072)}},

    // Long lines are read in pieces of 99 (integer keys) or 249 (text keys) characters, and
    // each piece is looked at as a line of its own.
    {"IntegerKeyStartsSecondPiece",
     1,
     {{"SievePrimes", L99 + "SievePrimes=7000\n"}},
     {{"SievePrimes", "  SievePrimes               7000\n"}},
     {INT(sieve_primes, 7000)}},
    {"IntegerKeyInsideSecondPiece",
     1,
     {{"SievePrimes", L98 + "SievePrimes=7000\n"}},
     {{"SievePrimes",
       "WARNING: Cannot read SievePrimes from kavrin.ini, using default value (25000)\n"
       "  SievePrimes               25000\n"}},
     {INT(sieve_primes, 25000)}},
    {"IntegerValueOnLongLine",
     1,
     {{"SievePrimes", "SievePrimes=7000" + std::string(200, ' ') + "x\n"}},
     {{"SievePrimes", "  SievePrimes               7000\n"}},
     {INT(sieve_primes, 7000)}},
    {"TextKeyStartsSecondPiece",
     1,
     {{"V5UserID", L249 + "V5UserID=dave\n"}, {"ComputerID", L248 + "ComputerID=box\n"}},
     {{"V5UserID", "  V5UserID                  dave\n"},
      {"ComputerID", "  ComputerID                (none)\n"}},
     {},
     {TEXT(v5_user_id, "dave"), TEXT(computer_id, "")}},

    // Verbosity 0 shows warnings only.
    {"Verbosity0PrintsOnlyWarnings",
     0,
     {{"SievePrimes", "SievePrimes=1000\n"}, {"ProgressFormat", ""}},
     {{"SievePrimes", "WARNING: Read SievePrimes=1000 from kavrin.ini, using min value (2000)\n"},
      {"SievePrimesMin",
       "WARNING: Read SievePrimesMin=3000 from kavrin.ini, using min value (2000)\n"},
      {"ProgressFormat", "WARNING, no ProgressFormat specified in kavrin.ini, using default\n"}},
     {INT(sieve_primes, 2000)}},
};

// Needs no members: it only gives the tests access to their config_case. All set-up happens in
// run_load, so the cases share no state and can run in any order or alone.
class ConfigCase : public ::testing::TestWithParam<config_case> {};

// Runs once for each row of CASES: the changes become a file, the file is loaded, and the printed
// text and the listed members are checked separately. Both checks matter, as a value can be
// printed correctly and stored in the wrong unit, or the other way round.
TEST_P(ConfigCase, FieldsAndPrintedText) {
  const config_case &c = GetParam();
  // Kept in a variable because it is used twice, as the file to load and in the failure message.
  const std::string ini = fixture(c.ini);
  mystuff_t mystuff;
  const std::string out = run_load(&ini, c.verbosity, &mystuff);
  // Compares the whole output in one go, so an unexpected warning for a key the case does not
  // mention fails too. On a mismatch gtest shows a line-by-line difference, and the file text is
  // added because the case itself lists only its changes.
  EXPECT_EQ(out, expected_output(c)) << "kavrin.ini:\n" << ini;
  expect_fields(mystuff, c.ints, c.texts);
}

// Creates one test for each row. The lambda names it after the row instead of its index, giving
// for example Table/ConfigCase.FieldsAndPrintedText/GridSize0, which can be picked with
// --gtest_filter and does not change when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Table, ConfigCase, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// The valid file at every verbosity: no warnings, the block as its verbosity allows, every
// value taken from the file.
TEST(LoadConfiguration, ValidFileAtEveryVerbosity) {
  // No changes means the lines of BASE_INI as they are, 25 lines for 25 keys. The text is the same
  // for each pass, so only the verbosity differs between them.
  const std::string ini = fixture({});
  // Covers both sides of each limit in BASE_SCREEN. Below the heading, verbosity 0 gives nothing,
  // 1 gives 23 lines without the two progress templates, and 2 and 3 give 24, with the templates
  // but without "GPU Sieving".
  for (int verbosity = 0; verbosity <= 3; verbosity++) {
    SCOPED_TRACE(verbosity);
    // A new struct for each pass, so a value left over from the previous one cannot make a check
    // succeed.
    mystuff_t mystuff;
    const std::string out = run_load(&ini, verbosity, &mystuff);
    // An empty replacement list leaves just the base lines that the verbosity allows. Any warning
    // would make this fail, as BASE_SCREEN contains none.
    EXPECT_EQ(out, expected_output(config_case{"", verbosity, {}, {}, {}}));
    // The same values are expected in each pass, which shows that verbosity affects the printing
    // and not what is stored. SieveOnGPU has to be 1 in the valid file, because with 0 the
    // GPUSievePrimes, GPUSieveSize and GPUSieveProcessSize lines would be ignored and the three
    // checks on them would find the start-up values instead.
    expect_fields(
        mystuff,
        {INT(sieve_primes, 50000), INT(sieve_primes_adjust, 0), INT(sieve_primes_min, 3000),
         INT(sieve_primes_max, 150000), INT(sieve_threads_setting, 3), INT(num_streams, 5),
         INT(cpu_streams, 2), INT(threads_per_grid_limit, 262144), INT(sieve_on_gpu, 1),
         INT(gpu_sieve_primes, 70000), INT(gpu_sieve_size, 33554432),
         INT(gpu_sieve_process_size, 8192), INT(checkpoints, 0), INT(checkpoint_delay, 120),
         INT(add_file_delay, 300), INT(stages, 0), INT(stop_after_factor, 2), INT(print_mode, 1),
         INT(allow_sleep, 1), INT(timestamp_in_results, 1), INT(json_results, 0),
         // fields the configuration does not own keep their start-up values
         INT(verbosity, verbosity), INT(add_file_state, -1), INT(bit_min, -1)},
        {TEXT(v5_user_id, "carol"), TEXT(computer_id, "rig-7"),
         TEXT(progress_header, "Pct | Exponent"), TEXT(progress_format, "%p | %M %%"),
         TEXT(work_file, "worktodo.txt")});
  }
}

// Pins down the fallback of each key together with the exact wording of its warning. The wording
// differs from key to key ("using default value", "using min value", "enabled by default", "set to
// 30s by default"), so a common text for all of them would fail here.
TEST(LoadConfiguration, MissingFileGivesEveryDefaultWithItsWarning) {
  mystuff_t mystuff;
  // The null pointer makes run_load skip writing the file, and it still expects load_configuration
  // to return 0. Verbosity 1 is the lowest level that shows the heading and the values next to the
  // warnings.
  const std::string out = run_load(nullptr, 1, &mystuff);
  // The heading comes first and each warning stands directly above the line of its own key. The
  // two identity keys have no warning, as a missing one is shown as "(none)". The progress
  // templates show the opposite, a warning without a value line, since their text is printed only
  // from verbosity 2 on.
  EXPECT_EQ(out,
            "\nRuntime options\n"
            "WARNING: Cannot read SievePrimes from kavrin.ini, using default value (25000)\n"
            "  SievePrimes               25000\n"
            "WARNING: Cannot read SievePrimesAdjust from kavrin.ini, using default value (1)\n"
            "  SievePrimesAdjust         1\n"
            "WARNING: Cannot read SievePrimesMin from kavrin.ini, using min value (2000)\n"
            "  SievePrimesMin            2000\n"
            "WARNING: Cannot read SievePrimesMax from kavrin.ini, using max value (200000)\n"
            "  SievePrimesMax            200000\n"
            "WARNING: Cannot read SieveThreads from kavrin.ini, using default value (0)\n"
            "  SieveThreads              0\n"
            "WARNING: Cannot read NumStreams from kavrin.ini, using default value (3)\n"
            "  NumStreams                3\n"
            "WARNING: Cannot read CPUStreams from kavrin.ini, using default value (3)\n"
            "  CPUStreams                3\n"
            "WARNING: Cannot read GridSize from kavrin.ini, using default value (3)\n"
            "  GridSize                  3\n"
            "WARNING: Cannot read SieveOnGPU from kavrin.ini, enabled by default\n"
            "  GPU Sieving               enabled\n"
            "WARNING: Cannot read GPUSievePrimes from kavrin.ini, using default value (82486)\n"
            "  GPUSievePrimes            82486\n"
            "WARNING: Cannot read GPUSieveSize from kavrin.ini, using default value (64)\n"
            "  GPUSieveSize              64Mi bits\n"
            "WARNING: Cannot read GPUSieveProcessSize from kavrin.ini, using default value (16)\n"
            "  GPUSieveProcessSize       16Ki bits\n"
            "WARNING: Cannot read Checkpoints from kavrin.ini, enabled by default\n"
            "  Checkpoints               enabled\n"
            "WARNING: Cannot read CheckpointDelay from kavrin.ini, set to 30s by default\n"
            "  CheckpointDelay           30s\n"
            "WARNING: Cannot read WorkFileAddDelay from kavrin.ini, set to 600s by default\n"
            "  WorkFileAddDelay          600s\n"
            "WARNING: Cannot read Stages from kavrin.ini, enabled by default\n"
            "  Stages                    enabled\n"
            "WARNING: Cannot read StopAfterFactor from kavrin.ini, set to 1 by default\n"
            "  StopAfterFactor           bitlevel\n"
            "WARNING: Cannot read PrintMode from kavrin.ini, set to 0 by default\n"
            "  PrintMode                 full\n"
            "  V5UserID                  (none)\n"
            "  ComputerID                (none)\n"
            "WARNING, no ProgressHeader specified in kavrin.ini, using default\n"
            "WARNING, no ProgressFormat specified in kavrin.ini, using default\n"
            "WARNING: Cannot read AllowSleep from kavrin.ini, set to 0 by default\n"
            "  AllowSleep                no\n"
            "WARNING: Cannot read TimeStampInResults from kavrin.ini, set to 0 by default\n"
            "  TimeStampInResults        no\n"
            "WARNING: Cannot read JSONResults from kavrin.ini, enabled by default\n"
            "  JSONResults               enabled\n");
  // The fallbacks in stored form: GridSize 3 is 131072 * 8 = 1048576, GPUSieveSize 64 is 64 *
  // 1048576 = 67108864, and GPUSieveProcessSize 16 is 16 * 1024 = 16384. The empty identity texts
  // show that "(none)" is only a way of printing and is not stored. The template texts are checked
  // here because the output above does not contain them, while the SieveThreads fallback is
  // covered by its printed line alone.
  expect_fields(
      mystuff,
      {INT(sieve_primes, 25000),
       INT(sieve_primes_adjust, 1),
       INT(sieve_primes_min, 2000),
       INT(sieve_primes_max, 200000),
       INT(num_streams, 3),
       INT(cpu_streams, 3),
       INT(threads_per_grid_limit, 1048576),
       INT(sieve_on_gpu, 1),
       INT(gpu_sieve_primes, 82486),
       INT(gpu_sieve_size, 67108864),
       INT(gpu_sieve_process_size, 16384),
       INT(checkpoints, 1),
       INT(checkpoint_delay, 30),
       INT(add_file_delay, 600),
       INT(stages, 1),
       INT(stop_after_factor, 1),
       INT(print_mode, 0),
       INT(allow_sleep, 0),
       INT(timestamp_in_results, 0),
       INT(json_results, 1)},
      {TEXT(v5_user_id, ""), TEXT(computer_id, ""),
       TEXT(progress_header,
            "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait"),
       TEXT(progress_format, "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%")});
}

} // namespace
