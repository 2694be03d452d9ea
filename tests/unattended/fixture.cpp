// Shared helpers of the unattended-operation tests.
#include "unattended/fixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace unattended {

const build &kavrin_4620() {
  static const build b{"kavrin", KAVRIN_BIN, 4620, 960};
  return b;
}

const build &kavrin_420() {
  static const build b{"lessclasses", KAVRIN_LESS_BIN, 420, 96};
  return b;
}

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
  };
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
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

int count_of(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

std::vector<progress> progress_lines(const std::string &out) {
  std::vector<progress> result;
  for (const auto &line : lines_of(out)) {
    progress p{};
    if (std::sscanf(line.c_str(), "progress %u %d %d %d %d", &p.exponent, &p.bit_min, &p.bit_max,
                    &p.cls, &p.done) == 5) {
      result.push_back(p);
    }
  }
  return result;
}

uint32_t crc32_msb_first(const std::string &text) {
  uint32_t r = 0;
  for (unsigned char byte : text) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t b = (byte >> bit) & 1u;
      const uint32_t top = r >> 31;
      r <<= 1;
      if (top != b) r ^= 0x04C11DB7u;
    }
  }
  return r;
}

std::string checkpoint_text(unsigned int exponent, int bit_min, int bit_max, int classes,
                            int last_class, int factors) {
  char text[128];
  std::snprintf(text, sizeof text, "M%u %d %d %d 0.21: %d %d", exponent, bit_min, bit_max, classes,
                last_class, factors);
  char line[160];
  std::snprintf(line, sizeof line, "%s %08X", text, crc32_msb_first(text));
  return line;
}

checkpoint parse_checkpoint(const std::string &text, int classes) {
  checkpoint c;
  int file_classes = 0, used = 0;
  if (std::sscanf(text.c_str(), "M%u %d %d %d 0.21: %d %d %*8[0-9A-F]%n", &c.exponent, &c.bit_min,
                  &c.bit_max, &file_classes, &c.last_class, &c.factors, &used) != 6) {
    return checkpoint{};
  }
  c.valid =
      static_cast<size_t>(used) == text.size() && file_classes == classes && c.last_class >= 0 &&
      c.last_class < classes && c.factors >= 0 &&
      text == checkpoint_text(c.exponent, c.bit_min, c.bit_max, classes, c.last_class, c.factors);
  return c;
}

uint64_t k_for_bits(unsigned int exponent, int bits) {
  mpz_class k = ((mpz_class(1) << (bits - 1)) - 1) / exponent;
  if (k == 0) k = 1;
  return static_cast<uint64_t>(mpz_class(k).get_ui()); // 64-bit unsigned long on this target
}

std::vector<int> active_classes(unsigned int exponent, int classes) {
  std::vector<int> out;
  for (int c = 0; c < classes; ++c) {
    const mpz_class f = 2 * mpz_class(c) * exponent + 1;
    const unsigned long r8 = mpz_class(f % 8).get_ui();
    if (r8 != 1 && r8 != 7) continue;
    bool small_divisor = false;
    for (unsigned long q : {3ul, 5ul, 7ul, 11ul}) {
      if (q == 11 && classes != 4620) continue;
      if (mpz_divisible_ui_p(f.get_mpz_t(), q)) small_divisor = true;
    }
    if (!small_divisor) out.push_back(c);
  }
  return out;
}

bool divides_mersenne(const mpz_class &f, unsigned int exponent) {
  if (f < 2) return false;
  mpz_class r;
  const mpz_class two = 2;
  mpz_powm_ui(r.get_mpz_t(), two.get_mpz_t(), exponent, f.get_mpz_t());
  return r == 1;
}

std::vector<mpz_class> prime_factors_in(unsigned int exponent, int bit_min, int bit_max) {
  std::vector<mpz_class> out;
  const mpz_class lo = mpz_class(1) << bit_min, hi = mpz_class(1) << bit_max;
  for (mpz_class k = 1;; ++k) {
    const mpz_class f = 2 * k * exponent + 1;
    if (f >= hi) break;
    if (f < lo) continue;
    if (divides_mersenne(f, exponent) && mpz_probab_prime_p(f.get_mpz_t(), 30)) out.push_back(f);
  }
  return out;
}

namespace {

// A duration as the program prints it: "[<d>d ][<h>h ][<m>m ]<s>.<ms>s".
bool parse_duration(const char *p, uint64_t *ms) {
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
  if (j == std::string::npos || out.compare(j + 1, b.size(), b) != 0) return false;
  return parse_duration(out.c_str() + i + a.size(), since_ms) &&
         parse_duration(out.c_str() + j + 1 + b.size(), estimate_ms);
}

} // namespace unattended
