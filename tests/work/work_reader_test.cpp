// The work-file reader: which line becomes the assignment, which lines are skipped with which
// warning, the line numbers in the warnings, and the results for missing and exhausted files.
#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"
#include "support/process.h"
#include "work/work_reader.h"

namespace {

// One row per work file. The trailing members have defaults, so a row that expects no assignment
// and no output can end after `result`, as "empty file" does.
struct reader_case {
  const char *name;
  std::string content; // the work file, unless `missing`
  // At 0 the warnings about skipped lines must stay silent, but the message about a file that
  // can't be opened is still expected.
  int verbosity;
  // 0 when an assignment was found, 1 when the file can't be opened, 2 when it holds no usable
  // line.
  int result;
  unsigned int exponent = 0;
  int bit_min = 0, bit_max = 0;
  std::string out = "";
  // Set apart from empty `content`, because an empty file exists and gives 2 where a missing one
  // gives 1.
  bool missing = false;
};

const std::string long_line =
    std::string("Factor=66362161,70,71 //") + std::string(126, 'x') + "\n";

const std::string mixed = "// my work\n"                         // 1
                          "\n"                                   // 2
                          "Test=66362159,64,65\n"                // 3
                          "Factor=66362159,64\n"                 // 4
                          "Factor=5,64,65\n"                     // 5
                          "Factor=66362159,65,64\n"              // 6
                          + long_line +                          // 7
                          "  \\\\ server comment\n"              // 8
                          "  FACTOR=N/A,M66362159,64,65 // ok\n" // 9
                          "Factor=66362161,70,71\n";             // 10

const std::string mixed_warnings =
    "WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: doesn't begin with Factor=\n"
    "WARNING: ignoring line 4 in \"worktodo.txt\"! Reason: invalid format\n"
    "WARNING: exponents < 100000 are not supported!\n"
    "         Ignoring TF M5 from 2^64 to 2^65!\n"
    "WARNING: ignoring line 5 in \"worktodo.txt\"! Reason: invalid data\n"
    "WARNING: ignoring line 6 in \"worktodo.txt\"! Reason: invalid data\n"
    "WARNING: ignoring line 7 in \"worktodo.txt\"! Reason: line is too long\n";

// In the 2^91 row, factors have the form 2kp+1 and 2p is about 2^26.98, so k reaches about
// 2^64.02, just over the limit of 2^63.9.
const reader_case reader_cases[] = {
    {"missing file", "", 1, 1, 0, 0, 0, "Can't open workfile worktodo.txt\n", true},
    {"missing file, quiet", "", 0, 1, 0, 0, 0, "Can't open workfile worktodo.txt\n", true},
    {"empty file", "", 1, 2},
    {"comments and blanks only", "// a\n\n   \n\\\\ b\n\t// c,d,e\n", 1, 2},
    {"first valid line wins", "Factor=66362159,64,65\nFactor=66362161,70,71\n", 1, 0, 66362159, 64,
     65},
    {"skipped lines reported", mixed, 1, 0, 66362159, 64, 65, mixed_warnings},
    {"skipped lines silent at verbosity 0", mixed, 0, 0, 66362159, 64, 65},
    {"rejected by the assignment check", "Factor=66362159,60,91\nFactor=66362160,64,65\n", 1, 2, 0,
     0, 0,
     "WARNING: k_max > 2^63.9 is not supported!\n"
     "         Ignoring TF M66362159 from 2^60 to 2^91!\n"
     "WARNING: ignoring line 1 in \"worktodo.txt\"! Reason: invalid data\n"
     "WARNING: exponent is not prime!\n"
     "         Ignoring TF M66362160 from 2^64 to 2^65!\n"
     "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: invalid data\n"},
    // The rest of a long line after a tab is a line of its own, with its own number.
    {"tab in a long line",
     std::string("//") + std::string(110, '-') + "\tjunk\nFactor=66362159,64,65", 1, 0, 66362159,
     64, 65, "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: doesn't begin with Factor=\n"},
    {"last line without line end", "\nFactor=66362161,70,71", 1, 0, 66362161, 70, 71},
};

TEST(GetNextAssignment, LinesResultsAndMessages) {
  for (const auto &c : reader_cases) {
    SCOPED_TRACE(c.name);
    testsupport::temp_dir dir;
    if (!c.missing) dir.write("worktodo.txt", c.content);
    // The file is opened by its bare name, which the expected messages quote, so they don't depend
    // on the temporary directory's path.
    testsupport::scoped_chdir in_dir(dir.path());
    unsigned int exponent = 0;
    int bit_min = 0, bit_max = 0;
    testsupport::stdout_capture cap;
    const int r = get_next_assignment("worktodo.txt", &exponent, &bit_min, &bit_max, c.verbosity);
    EXPECT_EQ(cap.finish(), c.out);
    EXPECT_EQ(r, c.result);
    // For other results the test leaves open what the three output variables hold.
    if (r == 0) {
      EXPECT_EQ(exponent, c.exponent);
      EXPECT_EQ(bit_min, c.bit_min);
      EXPECT_EQ(bit_max, c.bit_max);
    }
    // Reading never changes the file.
    if (!c.missing) {
      EXPECT_EQ(dir.read("worktodo.txt"), c.content);
    }
  }
}

} // namespace
