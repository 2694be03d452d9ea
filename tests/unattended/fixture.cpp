// Shared helpers of the unattended-operation tests.
#include "unattended/fixture.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

namespace unattended {

// The instance is a function-local static, built on the first call and shared by reference
// afterwards. The active count follows from the factor form 2kp+1: of 420 = 4*3*5*7 classes of k,
// 2*2*4*6 = 96 can hold factors, and the extra 11 in 4620 multiplies that by 10.
const build &kavrin_4620() {
  static const build b{"kavrin", KAVRIN_BIN, 4620, 960};
  return b;
}

const build &kavrin_420() {
  static const build b{"lessclasses", KAVRIN_LESS_BIN, 420, 96};
  return b;
}

// The keys come out in the map's sorted order, not the order listed here. Values are written
// unescaped, so a line break in one would start another line.
std::string quick_ini(const std::map<std::string, std::string> &overrides) {
  std::map<std::string, std::string> keys = {
      {"SievePrimes", "25000"},
      {"SievePrimesAdjust", "0"},
      {"SievePrimesMin", "2000"},
      {"SievePrimesMax", "200000"},
      {"NumStreams", "3"},
      {"CPUStreams", "3"},
      {"GridSize", "0"},
      {"SieveOnGPU", "0"},
      {"Checkpoints", "1"},
      {"CheckpointDelay", "0"},
      {"WorkFileAddDelay", "0"},
      {"Stages", "1"},
      {"StopAfterFactor", "0"},
      {"PrintMode", "0"},
      {"V5UserID", ""},
      {"ComputerID", ""},
      {"ProgressHeader", "progress header"},
      {"ProgressFormat", "progress %M %l %u %C %c"},
      {"AllowSleep", "0"},
      {"TimeStampInResults", "0"},
      {"JSONResults", "1"},
  };
  // Assignment through operator[] lets an override win over a default; insert would keep the
  // default.
  for (const auto &[k, v] : overrides)
    keys[k] = v;
  std::string s;
  for (const auto &[k, v] : keys)
    s += k + "=" + v + "\n";
  return s;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": inner empty lines are kept, and the final line end adds
  // none.
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

int count_of(const std::string &text, const std::string &needle) {
  int n = 0;
  // The search resumes one character after the last match began, so overlaps count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

std::vector<progress> progress_lines(const std::string &out) {
  std::vector<progress> result;
  for (const auto &line : lines_of(out)) {
    progress p{};
    // Requiring all five conversions drops the "progress header" line. The order must match
    // ProgressFormat in quick_ini().
    if (std::sscanf(line.c_str(), "progress %u %d %d %d %d", &p.exponent, &p.bit_min, &p.bit_max,
                    &p.cls, &p.done) == 5) {
      result.push_back(p);
    }
  }
  return result;
}

std::string checkpoint_text(unsigned int exponent, int bit_min, int bit_max, int classes,
                            int last_class, int factors) {
  char text[128];
  std::snprintf(text, sizeof text, "M%u %d %d %d 0.21: %d %d", exponent, bit_min, bit_max, classes,
                last_class, factors);
  return oracle::signed_checkpoint(text);
}

checkpoint parse_checkpoint(const std::string &text, int classes) {
  static const std::regex form("M([0-9]+) (-?[0-9]+) (-?[0-9]+) ([0-9]+) 0\\.21: (-?[0-9]+) "
                               "(-?[0-9]+)(?: ([0-9]+(?:,[0-9]+)*) ([0-9]+))? ([0-9A-F]{8})");
  std::smatch m;
  // The whole text has to match, so even a trailing line end yields the default, invalid
  // checkpoint.
  if (!std::regex_match(text, m, form)) return checkpoint{};
  checkpoint c;
  c.exponent = static_cast<unsigned int>(std::stoul(m[1]));
  c.bit_min = std::stoi(m[2]);
  c.bit_max = std::stoi(m[3]);
  const int file_classes = std::stoi(m[4]);
  c.last_class = std::stoi(m[5]);
  c.factors = std::stoi(m[6]);
  c.five_fields = m[7].matched;
  if (c.five_fields) {
    const std::string list = m[7];
    // A lone "0" stands for no factors, so the list stays empty and agrees with a count of 0.
    if (list != "0") {
      std::stringstream in(list);
      for (std::string f; std::getline(in, f, ',');)
        c.factor_list.push_back(f);
    }
    c.ms = std::stoull(m[8]);
  }
  // Nine characters are the space and the eight checksum digits.
  const std::string signed_part = text.substr(0, text.size() - 9);
  bool factors_ok = !c.five_fields || c.factor_list.size() == static_cast<size_t>(c.factors);
  for (const auto &f : c.factor_list)
    factors_ok = factors_ok && oracle::divides_mersenne(c.exponent, mpz_class(f));
  // Signing the remaining text again and comparing everything verifies the checksum. The parsed
  // fields stay filled in even when this is false.
  c.valid = file_classes == classes && c.last_class >= 0 && c.last_class < classes &&
            c.factors >= 0 && text == oracle::signed_checkpoint(signed_part) && factors_ok;
  return c;
}

namespace {

// A duration as the program prints it: "[<d>d ][<h>h ][<m>m ]<s>.<ms>s".
bool parse_duration(const char *p, uint64_t *ms) {
  // "1h 2m 3.045s" adds 3600000, 120000 and 3045, giving 3723045.
  uint64_t total = 0;
  for (;;) {
    while (*p == ' ')
      ++p;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (end == p) return false;
    if (*end == 'd')
      total += v * 86400000ULL;
    else if (*end == 'h')
      total += v * 3600000ULL;
    else if (*end == 'm')
      total += v * 60000ULL;
    else if (*end == '.') {
      char *frac_end = nullptr;
      const unsigned long long f = std::strtoull(end + 1, &frac_end, 10);
      // The fraction must span exactly three characters to count as milliseconds, so "3.5s" is
      // rejected.
      if (frac_end != end + 4 || *frac_end != 's') return false;
      *ms = total + v * 1000ULL + f;
      return true;
    } else {
      return false;
    }
    p = end + 1;
  }
}

} // namespace

bool restart_time_lines(const std::string &out, uint64_t *since_ms, uint64_t *estimate_ms) {
  const std::string a = "tf(): time spent since restart:   ";
  const std::string b = "      estimated total time spent: ";
  const size_t i = out.find(a);
  if (i == std::string::npos) return false;
  const size_t j = out.find('\n', i);
  // The estimate has to be on the very next line.
  if (j == std::string::npos || out.compare(j + 1, b.size(), b) != 0) return false;
  // If only the second duration fails to parse, *since_ms has already been written.
  return parse_duration(out.c_str() + i + a.size(), since_ms) &&
         parse_duration(out.c_str() + j + 1 + b.size(), estimate_ms);
}

} // namespace unattended
