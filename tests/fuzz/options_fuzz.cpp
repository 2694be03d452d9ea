// The option parser on an arbitrary command line: the input split at NUL bytes into the
// arguments. Oracles: it returns an exit status or goes on; the verbosity is 0 to 3; a -tf
// assignment that is taken passes the assignment check; and the number parsers agree with a
// plain reading of the text (optional C-locale white space, an optional sign - none for the
// unsigned parser - and decimal digits to the end, within range). Arguments "--timertest" and
// "--sleeptest", which time the clock for seconds, are left out.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "driver/options.h"
#include "fuzz/fuzz_support.h"
#include "state/mystuff.h"
#include "work/assignment.h"

namespace {

// The reading the parsers should give; false where they should refuse.
bool plain_number(const char *s, bool is_signed, long long *value) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
    ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (negative && !is_signed) return false;
  if (*s < '0' || *s > '9') return false;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 1LL << 40) v = 1LL << 40; // far out of range either way
  }
  if (*s != '\0') return false;
  if (negative) v = -v;
  *value = v;
  return is_signed ? v >= INT_MIN && v <= INT_MAX : v <= UINT_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = (fuzz::silence_stdout(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> args{"kavrin"};
  for (size_t from = 0; from <= input.size();) {
    const size_t nul = std::min(input.find('\0', from), input.size());
    args.push_back(input.substr(from, nul - from));
    from = nul + 1;
  }
  std::vector<char *> argv;
  for (auto &a : args) {
    if (a == "--timertest" || a == "--sleeptest") return 0;
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  for (size_t i = 1; i < args.size(); ++i) {
    long long expected = 0;
    int s = 0;
    unsigned int u = 0;
    bool ok = plain_number(args[i].c_str(), true, &expected);
    if (parse_int32(args[i].c_str(), &s) != ok || (ok && s != expected))
      fuzz::fail("parse_int32 of argument " + std::to_string(i), input);
    ok = plain_number(args[i].c_str(), false, &expected);
    if (parse_uint32(args[i].c_str(), &u) != ok || (ok && u != expected))
      fuzz::fail("parse_uint32 of argument " + std::to_string(i), input);
  }

  mystuff_t m;
  mystuff_init(&m);
  options_t o;
  const int status = parse_options(static_cast<int>(args.size()), argv.data(), &m, &o);
  if (status != STARTUP_GO_ON && status != 0 && status != 1)
    fuzz::fail("status " + std::to_string(status), input);
  if (m.verbosity < 0 || m.verbosity > 3) fuzz::fail("verbosity out of range", input);
  if (!o.work_from_file && !check_assignment(o.tf_exponent, o.tf_bit_min, o.tf_bit_max, 0))
    fuzz::fail("a -tf assignment that fails the check was taken", input);
  return 0;
}
