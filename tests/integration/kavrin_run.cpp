// Child-process runs of kavrin and kavrin-lessclasses and the parsers of their result lines.
#include "integration/kavrin_run.h"

#include <cstring>
#include <regex>

namespace e2e {

// Runs one of the two kavrin builds as a child process for the integration tests and turns its
// results text into records. A test writes the text of quick_ini into a directory, starts
// run_kavrin there, then passes the contents of results.txt to factor_lines and range_lines. Both
// parsers go line by line through split_lines and skip what does not match, so each can be given
// the whole file.
const char *binary_path(build b) {
  return b == build::classes_4620 ? KAVRIN_BIN : KAVRIN_LESS_BIN;
}

std::uint64_t class_modulus(build b) {
  return b == build::classes_4620 ? 4620 : 420;
}

// Classes left once 2kp + 1 must be 1 or 7 mod 8 and free of the small primes in the modulus:
// 2*2*4*6 = 96 for 420, times 10 for the 11 in 4620.
int active_classes(build b) {
  return b == build::classes_4620 ? 960 : 96;
}

std::string quick_ini(const std::vector<std::string> &overrides) {
  std::string ini;
  for (const auto &line : overrides)
    ini += line + "\n";
  // A key given twice draws a warning, so an override takes the place of the default.
  for (const char *line : {"GridSize=0", "SieveOnGPU=0", "Checkpoints=0", "StopAfterFactor=0",
                           "Stages=0", "WorkFileAddDelay=0"}) {
    // The key keeps its '=', so that "Stages=" cannot match a longer key that merely begins with
    // "Stages".
    const std::string key = std::string(line, std::strchr(line, '=') + 1);
    bool overridden = false;
    for (const auto &o : overrides)
      overridden = overridden || o.compare(0, key.size(), key) == 0;
    if (!overridden) ini += std::string(line) + "\n";
  }
  return ini;
}

testsupport::run_result run_kavrin(build b, const testsupport::temp_dir &dir,
                                   const std::vector<std::string> &args, int threads) {
  std::vector<std::string> env;
  if (threads > 0) env.push_back("KAVRIN_HOST_THREADS=" + std::to_string(threads));
  return testsupport::run_program(binary_path(b), args, dir.path(), env);
}

std::vector<std::string> split_lines(const std::string &text) {
  // A final newline adds no empty line, while "a\n\nb" gives "a", "" and "b"; a last line without
  // a newline is kept.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<factor_line> factor_lines(const std::string &text) {
  static const std::regex re(R"(^((?:UID: [^,]*, )?)M(\d+) has a factor: (\d+) )"
                             R"(\[TF:(\d+):(\d+)(\*?):kavrin (\S+) (\S+)\]$)");
  std::vector<factor_line> out;
  for (const auto &line : split_lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, re)) continue;
    factor_line f;
    f.uid = m[1];
    f.exponent = static_cast<std::uint32_t>(std::stoul(m[2]));
    // Kept as text, since a factor may exceed 64 bits.
    f.factor = m[3];
    f.bit_min = std::stoi(m[4]);
    f.bit_max = std::stoi(m[5]);
    f.partial = m[6].length() == 1;
    f.version = m[7];
    f.kernel = m[8];
    out.push_back(f);
  }
  return out;
}

std::vector<range_line> range_lines(const std::string &text) {
  static const std::regex none(R"(^((?:UID: [^,]*, )?)no factor for M(\d+) from 2\^(\d+) to )"
                               R"(2\^(\d+) \[kavrin (\S+) (\S+)\]$)");
  // Bit levels here are two columns wide, padded with a space as in "2^ 1"; std::stoi skips that
  // space.
  static const std::regex found(R"(^((?:UID: [^,]*, )?)found (\d+) factors? for M(\d+) from )"
                                R"(2\^([ \d]\d) to 2\^([ \d]\d)( \(partially tested\))? )"
                                R"(\[kavrin (\S+) (\S+)\]$)");
  std::vector<range_line> out;
  for (const auto &line : split_lines(text)) {
    std::smatch m;
    range_line r;
    if (std::regex_match(line, m, none)) {
      r.uid = m[1];
      r.exponent = static_cast<std::uint32_t>(std::stoul(m[2]));
      r.bit_min = std::stoi(m[3]);
      r.bit_max = std::stoi(m[4]);
      r.version = m[5];
      r.kernel = m[6];
    } else if (std::regex_match(line, m, found)) {
      r.uid = m[1];
      r.factors = std::stoi(m[2]);
      r.exponent = static_cast<std::uint32_t>(std::stoul(m[3]));
      r.bit_min = std::stoi(m[4]);
      r.bit_max = std::stoi(m[5]);
      // An optional group that took no part in the match has length 0.
      r.partial = m[6].length() > 0;
      r.version = m[7];
      r.kernel = m[8];
    } else {
      continue;
    }
    out.push_back(r);
  }
  return out;
}

} // namespace e2e
