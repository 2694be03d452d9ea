// Factor, additional-factors and range-result lines on the screen and in the results file,
// byte for byte, in each run mode; the UID prefix; time stamp lines; and a results file that
// cannot be written. Built for both class counts (the partial marks depend on ACTIVE_CLASSES).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/mystuff.h"
#include "params.h"
#include "report/results.h"
#include "store/file_lock.h"
#include "support/capture.h"
#include "support/process.h"

namespace {

// Splits on newlines with getline, which adds no empty entry after a final newline: "a\n" gives
// one line and an empty text gives none, so size() counts finished lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// GoogleTest builds a new fixture object for each TEST_F, so no test sees another's directory or
// m. Within one test m is shared by all table rows, so a row must set each field that an earlier
// row may have changed.
class Reports : public ::testing::Test {
protected:
  testsupport::temp_dir dir;
  // Must stay below dir: its initialiser calls dir.path(), and members are destroyed in reverse
  // order, so cd goes first, while the directory still exists.
  testsupport::scoped_chdir cd{dir.path()};
  mystuff_t m;

  void SetUp() override {
    mystuff_init(&m);
    m.exponent = 66362159;
    m.bit_min = 64;
    m.bit_max = 70;
    // Differs from bit_max on purpose of the checks: the expected lines read 64 to 65, so a report
    // that took its upper level from bit_max would print 70 and fail.
    m.stage_bit_max = 65;
    m.print_mode = 0;
    // A finished range is the starting point, so the partial marks appear only in tests that lower
    // this count.
    m.classes_done = ACTIVE_CLASSES;
    std::snprintf(m.kernel_name, sizeof m.kernel_name, "barrett76_mul32_gs");
  }

  // Passing "" clears an id left by an earlier row. snprintf bounds the copy to each array and
  // terminates it.
  void set_ids(const char *user, const char *computer) {
    std::snprintf(m.v5_user_id, sizeof m.v5_user_id, "%s", user);
    std::snprintf(m.computer_id, sizeof m.computer_id, "%s", computer);
  }

  // With text set, index is the factor's place in the class, counted from 0. With text null, index
  // is the total found, and the report prints that total less the ten already shown. The status is
  // dropped here; tests that need it call report_factor directly.
  std::string factor(int index, const char *text) {
    testsupport::stdout_capture cap;
    report_factor(&m, index, text);
    return cap.finish();
  }

  // The count is an argument of its own, separate from the strings in m.range_factors, which the
  // JSON test fills itself.
  std::string range(int factors) {
    testsupport::stdout_capture cap;
    report_range_result(&m, factors);
    return cap.finish();
  }

  std::string results() const { return dir.read("results.txt"); }
};

TEST_F(Reports, UidPrefixNeedsBothIds) {
  struct uid_case {
    const char *user, *computer, *prefix;
  };
  // The prefix for these ids is 5 + 50 + 1 + 50 + 2 = 108 characters, so UID_PREFIX_SIZE must be
  // at least 109 with the terminator, and each id array must hold 51 bytes or the comparison fails
  // on a cut id.
  const std::string user50(50, 'u'), computer50(50, 'c');
  const uid_case cases[] = {
      {"", "", ""},
      {"alice", "", ""},
      {"", "box1", ""},
      {"alice", "box1", "UID: alice/box1, "},
  };
  for (const auto &c : cases) {
    set_ids(c.user, c.computer);
    char out[UID_PREFIX_SIZE];
    uid_prefix(&m, out);
    EXPECT_STREQ(out, c.prefix) << c.user << "/" << c.computer;
  }
  set_ids(user50.c_str(), computer50.c_str());
  char out[UID_PREFIX_SIZE];
  uid_prefix(&m, out);
  EXPECT_EQ(std::string(out), "UID: " + user50 + "/" + computer50 + ", ");
}

TEST_F(Reports, FactorLineOnScreenAndInFile) {
  struct line_case {
    const char *what;
    const char *user, *computer;
    // The star after the upper level needs both conditions: stop_after_factor at 2 and classes
    // still left. The rows with 0 or 1 and only 5 classes done stay unstarred, as does the row
    // with 2 and every class done.
    int stop_after_factor, classes_done;
    const char *file_line;
  };
  const line_case cases[] = {
      {"plain", "", "", 0, ACTIVE_CLASSES,
       "M66362159 has a factor: 140737488355329 [TF:64:65:kavrin 0.21 barrett76_mul32_gs]\n"},
      {"with ids", "alice", "box1", 0, 5,
       "UID: alice/box1, M66362159 has a factor: 140737488355329 "
       "[TF:64:65:kavrin 0.21 barrett76_mul32_gs]\n"},
      {"one id only", "alice", "", 1, 5,
       "M66362159 has a factor: 140737488355329 [TF:64:65:kavrin 0.21 barrett76_mul32_gs]\n"},
      {"stopped after the class", "", "", 2, ACTIVE_CLASSES - 1,
       "M66362159 has a factor: 140737488355329 [TF:64:65*:kavrin 0.21 barrett76_mul32_gs]\n"},
      {"stop after the class, factor in the last class", "", "", 2, ACTIVE_CLASSES,
       "M66362159 has a factor: 140737488355329 [TF:64:65:kavrin 0.21 barrett76_mul32_gs]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Reports append, so without this the second row would read back two lines. remove() on a file
    // that does not exist simply returns false, which covers the first row.
    std::filesystem::remove(dir.file("results.txt"));
    set_ids(c.user, c.computer);
    m.stop_after_factor = c.stop_after_factor;
    m.classes_done = c.classes_done;
    // The screen line is the same for every row: neither the UID prefix nor the bracketed tag is
    // printed there.
    EXPECT_EQ(factor(0, "140737488355329"), "M66362159 has a factor: 140737488355329\n");
    EXPECT_EQ(results(), c.file_line);
  }
}

// One class's reports as the class runs make them: the first ten factors, then the line
// about the rest when there were more.
TEST_F(Reports, TenFactorsShownThenTheRestCounted) {
  struct class_case {
    int count;
    const char *extra_screen, *extra_file; // nullptr: no additional-factors line
  };
  const class_case cases[] = {
      {1, nullptr, nullptr},
      {10, nullptr, nullptr},
      {11, "M66362159: 1 additional factors not shown\n",
       "UID: a/b, M66362159: 1 additional factors not shown\n"},
      {12, "M66362159: 2 additional factors not shown\n",
       "UID: a/b, M66362159: 2 additional factors not shown\n"},
  };
  set_ids("a", "b");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.count);
    std::filesystem::remove(dir.file("results.txt"));
    std::string screen, want_screen, want_file;
    // Indexes run from 0 to 9 at most. For a count of 12 this reports 1000 to 1009 and leaves two
    // factors for the closing line.
    for (int n = 0; n < std::min(c.count, 10); n++) {
      const std::string f = std::to_string(1000 + n);
      screen += factor(n, f.c_str());
      want_screen += "M66362159 has a factor: " + f + "\n";
      want_file +=
          "UID: a/b, M66362159 has a factor: " + f + " [TF:64:65:kavrin 0.21 barrett76_mul32_gs]\n";
    }
    if (c.count > 10) {
      // Takes the full count, not the remainder: 12 yields "2 additional". A count of exactly 10
      // skips the call, since nothing was left out.
      screen += factor(c.count, nullptr);
      want_screen += c.extra_screen;
      want_file += c.extra_file;
    }
    EXPECT_EQ(screen, want_screen);
    EXPECT_EQ(results(), want_file);
  }
}

TEST_F(Reports, CompactModeBreaksTheLineBeforeTheFirstFactorOnly) {
  // The leading line break depends on the index alone: 0 brings it, while 1 and the
  // additional-factors call do not.
  m.print_mode = 1;
  EXPECT_EQ(factor(0, "12345"), "\nM66362159 has a factor: 12345\n");
  EXPECT_EQ(factor(1, "67891"), "M66362159 has a factor: 67891\n");
  EXPECT_EQ(factor(11, nullptr), "M66362159: 1 additional factors not shown\n");
}

TEST_F(Reports, RangeResultForms) {
  struct range_case {
    const char *what;
    // A range is marked partial when factors is above 0 and classes_done is below ACTIVE_CLASSES.
    // The two wordings also format levels differently: level 5 prints as "2^5" with no factor and
    // as "2^ 5" when some were found.
    int bit_min, stage_bit_max, classes_done, factors;
    const char *line;
  };
  const range_case cases[] = {
      {"no factor", 64, 65, ACTIVE_CLASSES, 0,
       "no factor for M66362159 from 2^64 to 2^65 [kavrin 0.21 barrett76_mul32_gs]"},
      {"no factor, one-digit levels keep no width", 5, 9, ACTIVE_CLASSES, 0,
       "no factor for M66362159 from 2^5 to 2^9 [kavrin 0.21 barrett76_mul32_gs]"},
      {"one factor, no plural", 64, 65, ACTIVE_CLASSES, 1,
       "found 1 factor for M66362159 from 2^64 to 2^65 [kavrin 0.21 barrett76_mul32_gs]"},
      {"two factors (say from a checkpoint)", 64, 65, ACTIVE_CLASSES, 2,
       "found 2 factors for M66362159 from 2^64 to 2^65 [kavrin 0.21 barrett76_mul32_gs]"},
      {"found form pads the levels to two", 5, 9, ACTIVE_CLASSES, 3,
       "found 3 factors for M66362159 from 2^ 5 to 2^ 9 [kavrin 0.21 barrett76_mul32_gs]"},
      {"ended early by StopAfterFactor", 64, 65, 1, 1,
       "found 1 factor for M66362159 from 2^64 to 2^65 (partially tested) "
       "[kavrin 0.21 barrett76_mul32_gs]"},
      {"one class short", 64, 65, ACTIVE_CLASSES - 1, 2,
       "found 2 factors for M66362159 from 2^64 to 2^65 (partially tested) "
       "[kavrin 0.21 barrett76_mul32_gs]"},
      {"no factor is never partial", 64, 65, 1, 0,
       "no factor for M66362159 from 2^64 to 2^65 [kavrin 0.21 barrett76_mul32_gs]"},
  };
  set_ids("alice", "box1");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.file("results.txt"));
    m.bit_min = c.bit_min;
    m.stage_bit_max = c.stage_bit_max;
    m.classes_done = c.classes_done;
    EXPECT_EQ(range(c.factors), std::string(c.line) + "\n");
    // Screen and file carry the same text here, apart from the UID prefix in the file.
    EXPECT_EQ(results(), "UID: alice/box1, " + std::string(c.line) + "\n");
  }
}

TEST_F(Reports, SelfTestModes) {
  set_ids("alice", "box1");
  // Mode 1, the silent start-up self-test: nothing anywhere.
  m.run_mode = 1;
  // Compact mode would put a line break before factor 0, so the empty output below shows that this
  // break is suppressed too.
  m.print_mode = 1;
  EXPECT_EQ(factor(0, "12345"), "");
  EXPECT_EQ(factor(12, nullptr), "");
  EXPECT_EQ(range(1), "");
  EXPECT_FALSE(dir.exists("results.txt"));

  // Mode 2, the full self-test: the screen only, and a range is never partial.
  m.run_mode = 2;
  // With one class done and one factor found, a normal run would add "(partially tested)"; its
  // absence below comes from the run mode.
  m.classes_done = 1;
  EXPECT_EQ(factor(0, "12345"), "\nM66362159 has a factor: 12345\n");
  EXPECT_EQ(factor(12, nullptr), "M66362159: 2 additional factors not shown\n");
  EXPECT_EQ(range(1),
            "found 1 factor for M66362159 from 2^64 to 2^65 [kavrin 0.21 barrett76_mul32_gs]\n");
  EXPECT_FALSE(dir.exists("results.txt"));
}

TEST_F(Reports, TimeStampsBeforeFirstFactorAndEveryRange) {
  // The seven calls that follow give seven report lines and five stamps: one before each factor
  // with index 0 and one before each of the three range results. Factor 222 and the
  // additional-factors line get none.
  m.timestamp_in_results = 1;
  factor(0, "111");
  factor(1, "222");
  factor(11, nullptr);
  range(2);
  factor(0, "333");
  range(1);
  range(0);

  // In a raw string \n reaches the regex engine as an escape, which matches a newline. The day may
  // start with a space, as in " 5", and the seconds allow 60 for a leap second.
  const std::string stamp =
      R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\]\n)";
  const std::string tag = R"( \[TF:64:65:kavrin 0\.21 barrett76_mul32_gs\]\n)";
  const std::string kernel = R"( \[kavrin 0\.21 barrett76_mul32_gs\]\n)";
  // The caret is escaped because it is an anchor in a regex; these are ordinary strings, so the
  // backslash itself has to be doubled.
  const std::regex expected(stamp + "M66362159 has a factor: 111" + tag +   //
                            "M66362159 has a factor: 222" + tag +           //
                            "M66362159: 1 additional factors not shown\n" + //
                            stamp + "found 2 factors for M66362159 from 2\\^64 to 2\\^65" + kernel +
                            stamp + "M66362159 has a factor: 333" + tag + //
                            stamp + "found 1 factor for M66362159 from 2\\^64 to 2\\^65" + kernel +
                            stamp + "no factor for M66362159 from 2\\^64 to 2\\^65" + kernel);
  // regex_match must cover the whole file, so a missing, extra or reordered line fails, which
  // regex_search would let through.
  EXPECT_TRUE(std::regex_match(results(), expected)) << results();
}

TEST_F(Reports, AppendsToAnExistingResultsFile) {
  dir.write("results.txt", "earlier line\n");
  range(0);
  EXPECT_EQ(results(), "earlier line\nno factor for M66362159 from 2^64 to 2^65 "
                       "[kavrin 0.21 barrett76_mul32_gs]\n");
}

// A results file that cannot be opened or written would lose the record of a factor; the
// screen line still appears, an error naming the file and the reason follows it, and the
// report says it was not recorded, so that the caller keeps the work.
TEST_F(Reports, UnwritableResultsFileIsReported) {
  // Opening a directory for writing fails, which gives the first target its reason. The parent of
  // the second target is never created.
  std::filesystem::create_directory(dir.file("blocked"));
  struct target {
    std::string file, reason;
  };
  std::vector<target> targets = {{"blocked", "Is a directory"},
                                 {"missing/results.txt", "No such file or directory"}};
  // This device opens normally and refuses the data with "no space" instead, so it covers a
  // failure after the open. It is skipped on systems that lack it.
  if (std::filesystem::exists("/dev/full"))
    targets.push_back({"/dev/full", "No space left on device"});
  for (const auto &t : targets) {
    SCOPED_TRACE(t.file);
    std::snprintf(m.results_file, sizeof m.results_file, "%s", t.file.c_str());
    const std::string error = "ERROR: could not write \"" + t.file + "\": " + t.reason + "\n";
    testsupport::stdout_capture cap;
    EXPECT_EQ(report_factor(&m, 0, "12345"), report_status::failed);
    EXPECT_EQ(report_range_result(&m, 1), report_status::failed);
    // Exactly one error follows each screen line, so a failed range result must not add a second
    // message for its JSON file.
    EXPECT_EQ(cap.finish(), "M66362159 has a factor: 12345\n" + error +
                                "found 1 factor for M66362159 from 2^64 to 2^65 "
                                "[kavrin 0.21 barrett76_mul32_gs]\n" +
                                error);
  }
  // The self-tests write no file, so nothing can fail there.
  m.run_mode = 2;
  // m.results_file still names the last unwritable target, so a result of recorded shows that the
  // file was not tried.
  testsupport::stdout_capture cap;
  EXPECT_EQ(report_range_result(&m, 0), report_status::recorded);
  cap.finish();
}

// A client holds the results file's lock while it reads or rewrites the file: the report waits
// for it and appends after the client's own line; a stop request ends the wait with nothing
// written and the client's lock left alone.
TEST_F(Reports, WaitsForTheClientsLock) {
  // The arguments are retry, notice and repeat times in milliseconds, as the restoring call below
  // shows. Retrying every 5 ms ends the wait soon after the client lets go, and a notice after 60
  // s is far beyond this test's 200 ms.
  set_lock_timing(5, 60000, 600000);
  dir.write("results.txt.lck", "");
  // The client rewrites the file before it removes the lock. In the other order the report could
  // append in between and have its line overwritten.
  std::thread client([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dir.write("results.txt", "client's rewrite\n");
    std::filesystem::remove(dir.file("results.txt.lck"));
  });
  testsupport::stdout_capture cap;
  EXPECT_EQ(report_range_result(&m, 0), report_status::recorded);
  // Needed on every path: destroying a std::thread that is still joinable terminates the process,
  // and the lambda uses the fixture's dir.
  client.join();
  cap.finish();
  EXPECT_EQ(results(), "client's rewrite\nno factor for M66362159 from 2^64 to 2^65 [kavrin 0.21 "
                       "barrett76_mul32_gs]\n");
  // The JSON line is written in the same report; the count of one is the baseline for the stopped
  // report below.
  EXPECT_EQ(lines_of(dir.read("results.json.txt")).size(), 1u);
  EXPECT_FALSE(dir.exists("results.txt.lck"));
  EXPECT_FALSE(dir.exists("results.json.txt.lck"));

  // This time the JSON file's lock is held, not the text file's. Its content serves as a marker,
  // compared at the end to show that the lock was neither removed nor rewritten.
  dir.write("results.json.txt.lck", "client");
  // Set before the call, so the wait ends without a second thread. volatile sig_atomic_t is the
  // type a signal handler may write.
  volatile std::sig_atomic_t stop = 1;
  set_lock_stop_flag(&stop);
  testsupport::stdout_capture cap2;
  EXPECT_EQ(report_range_result(&m, 0), report_status::stopped);
  // The flag is a local variable, so its address must not stay registered after the test returns.
  // The timing is put back as well, because it is not part of the fixture.
  set_lock_stop_flag(nullptr);
  set_lock_timing(LOCK_RETRY_MS, LOCK_NOTICE_MS, LOCK_REPEAT_MS);
  EXPECT_NE(cap2.finish().find("WARNING: stopped while \"results.json.txt.lck\" was held by "
                               "another program, left \"results.json.txt\" unchanged\n"),
            std::string::npos);
  EXPECT_EQ(lines_of(dir.read("results.json.txt")).size(), 1u);
  EXPECT_EQ(dir.read("results.json.txt.lck"), "client");
}

// The JSON line of a range, parsed back with nlohmann's parser: every field with its type, the
// factors sorted numerically, "aid" only for a real assignment key, "user" and "computer"
// each when set.
TEST_F(Reports, JsonLineFieldsAndTypes) {
  std::tm utc{};
  // std::tm counts years from 1900 and months from 0, so month 11 is December. The one-digit hour,
  // minute and second check the zero padding in "09:05:07".
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 11;
  utc.tm_mday = 22;
  utc.tm_hour = 9;
  utc.tm_min = 5;
  utc.tm_sec = 7;
  // Chosen so that text order and numeric order differ: as text 38211140999 sorts before
  // 5977696583, as numbers after it. The values stay strings in the JSON.
  m.range_factors = {"5977696583", "38211140999", "265645439"};
  set_ids("alice", "");
  std::snprintf(m.assignment_key, sizeof m.assignment_key, "0123456789abcdef0123456789ABCDEF");
  // parse() throws on malformed JSON, which fails the test.
  auto j = nlohmann::json::parse(range_result_json(&m, 3, utc));
  EXPECT_EQ(j["exponent"], 66362159);
  EXPECT_TRUE(j["exponent"].is_number_unsigned());
  EXPECT_EQ(j["worktype"], "TF");
  EXPECT_EQ(j["status"], "F");
  EXPECT_EQ(j["bitlo"], 64);
  EXPECT_EQ(j["bithi"], 65);
  EXPECT_TRUE(j["bitlo"].is_number_integer());
  EXPECT_TRUE(j["rangecomplete"].is_boolean());
  EXPECT_EQ(j["rangecomplete"], true);
  EXPECT_EQ(j["factors"], nlohmann::json::array({"265645439", "5977696583", "38211140999"}));
  EXPECT_EQ(
      j["program"],
      nlohmann::json({{"name", "kavrin"}, {"version", "0.21"}, {"kernel", "barrett76_mul32_gs"}}));
  EXPECT_EQ(j["timestamp"], "2026-12-22 09:05:07");
  EXPECT_EQ(j["user"], "alice");
  // Unlike the UID prefix, which needs both ids, the JSON line keeps the one that is set.
  EXPECT_FALSE(j.contains("computer"));
  EXPECT_EQ(j["aid"], "0123456789abcdef0123456789ABCDEF");
  EXPECT_TRUE(j["os"]["os"].is_string());
  EXPECT_TRUE(j["os"]["architecture"].is_string());

  // No factor, a range cut short, no real key, no ids.
  m.range_factors.clear();
  set_ids("", "");
  std::snprintf(m.assignment_key, sizeof m.assignment_key, "N/A");
  j = nlohmann::json::parse(range_result_json(&m, 0, utc));
  EXPECT_EQ(j["status"], "NF");
  // With nothing found the field is left out altogether, not written as an empty array.
  EXPECT_FALSE(j.contains("factors"));
  EXPECT_FALSE(j.contains("aid"));
  EXPECT_FALSE(j.contains("user"));
  m.classes_done = ACTIVE_CLASSES - 1;
  m.range_factors = {"12345"};
  j = nlohmann::json::parse(range_result_json(&m, 1, utc));
  EXPECT_EQ(j["rangecomplete"], false);
  EXPECT_EQ(j["factors"], nlohmann::json::array({"12345"}));
}

// One JSON line per range result, beside the text line, and none with JSONResults=0 or in the
// self-tests.
TEST_F(Reports, JsonFileBesideTheResultsFile) {
  // The first call writes a text line and a JSON line, the second a text line only, and the third,
  // in self-test mode, neither: two text lines and one JSON line in total.
  range(0);
  m.json_results = 0;
  range(0);
  m.json_results = 1;
  m.run_mode = 2;
  range(0);
  EXPECT_EQ(lines_of(results()).size(), 2u);
  const auto json = lines_of(dir.read("results.json.txt"));
  // ASSERT rather than EXPECT, because json[0] below would be out of bounds on an empty vector.
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(json[0])["status"], "NF");
  // ".json" goes in before the final ".txt", and a directory part is kept as it is.
  EXPECT_EQ(json_results_name("results.txt"), "results.json.txt");
  EXPECT_EQ(json_results_name("/var/tf/results.txt"), "/var/tf/results.json.txt");
}

} // namespace
