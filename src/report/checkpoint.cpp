// Writer, validating reader and removal of the checkpoint file.
//
// The writer never touches the live checkpoint until the new one is complete on disk: the line
// replaces it through the temporary file beside it (store/replace.h: written, synced, renamed
// over the old file, the directory synced), so after a crash, a full disk or a power cut the
// checkpoint is either the old line or the new one. A failed write leaves the old checkpoint
// in place and removes the temporary file. Its warning is shown once per range: a directory we
// may not write would otherwise repeat it after every class.
#include "report/checkpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arith/factor_check.h"
#include "params.h"
#include "store/durable.h"
#include "store/replace.h"

namespace {

// The reader looks at no more than this many bytes: room for the head and several dozen
// factors of 29 digits, while a runaway file is never read whole.
constexpr size_t READ_LIMIT = 4095;

// The expected head (everything up to the class number) must be shorter than this.
constexpr int HEAD_LIMIT = 70;

std::string joined(const std::vector<std::string> &factors) {
  if (factors.empty()) return "0";
  std::string s;
  for (const auto &f : factors) {
    if (!s.empty()) s += ',';
    s += f;
  }
  return s;
}

std::string head_text(unsigned int exponent, int bit_min, int bit_max) {
  char head[128];
  std::snprintf(head, sizeof head, "%s%u %d %d %d %s: ", "M", exponent, bit_min, bit_max,
                CLASS_MODULUS, PROGRAM_VERSION);
  return head;
}

std::string signed_text(const std::string &text) {
  char crc[16];
  std::snprintf(crc, sizeof crc, " %08X", checkpoint_crc(text.data(), text.size()));
  return text + crc;
}

// The whole line of `state`; `older_form` gives the three-field form that earlier versions
// wrote, for comparison by the reader.
std::string format_line(unsigned int exponent, int bit_min, int bit_max,
                        const checkpoint_state &state, bool older_form) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) of "literal" + string.
  std::string text = head_text(exponent, bit_min, bit_max);
  text.append(std::to_string(state.last_class)).append(1, ' ');
  text.append(std::to_string(state.factor_count));
  if (!older_form) {
    text.append(1, ' ').append(joined(state.factors)).append(1, ' ');
    text.append(std::to_string(state.elapsed_ms));
  }
  return signed_text(text);
}

// The warning of a failed write, once per range: the text last shown and how often it came
// again since.
std::string repeated_warning;
int repeats = 0;

void warn_once(const std::string &text) {
  if (text == repeated_warning) {
    ++repeats;
    return;
  }
  end_checkpoint_warnings();
  std::printf("%s\n", text.c_str());
  repeated_warning = text;
}

// One signed decimal integer as sscanf's "%d" reads it (leading white space, optional sign);
// false, with `p` and `out` untouched, when there is none or it does not fit an int. The
// caller compares the whole line with its canonical form afterwards, so only canonical
// numbers survive.
bool read_int(const char *&p, int *out) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  p = end;
  return true;
}

// The factor list and the milliseconds of the newer form, after the factor count.
bool read_factors_and_time(const char *&p, checkpoint_state *state) {
  if (*p != ' ') return false;
  ++p;
  const char *end = std::strchr(p, ' ');
  if (!end) return false;
  const std::string list(p, end);
  state->factors.clear();
  if (list != "0") {
    size_t from = 0;
    for (;;) {
      const size_t comma = list.find(',', from);
      state->factors.push_back(list.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  p = end + 1;
  char *ms_end = nullptr;
  errno = 0;
  const unsigned long long ms = std::strtoull(p, &ms_end, 10);
  if (ms_end == p || errno == ERANGE || *p == '-') return false;
  state->elapsed_ms = ms;
  p = ms_end;
  return true;
}

} // namespace

bool divides_mersenne_number(const std::string &factor, unsigned int exponent) {
  // 38 digits stay below 10^38 < 2^127: the text cannot overflow 128 bits.
  if (factor.empty() || factor.size() > 38 || factor[0] == '0') return false;
  factor_check::u128 f = 0;
  for (char c : factor) {
    if (c < '0' || c > '9') return false;
    f = f * 10 + static_cast<unsigned>(c - '0');
  }
  return divides_mersenne(exponent, f);
}

void checkpoint_name(unsigned int exponent, char *out, size_t size) {
  std::snprintf(out, size, "%s%u.ckp", "M", exponent);
}

void checkpoint_temp_name(unsigned int exponent, char *out, size_t size) {
  std::snprintf(out, size, "%s%u.ckp.tmp", "M", exponent);
}

void save_checkpoint(unsigned int exponent, int bit_min, int bit_max,
                     const checkpoint_state &state) {
  char name[CHECKPOINT_NAME_SIZE], temp[CHECKPOINT_NAME_SIZE];
  checkpoint_name(exponent, name, sizeof name);
  checkpoint_temp_name(exponent, temp, sizeof temp);

  const std::string line = format_line(exponent, bit_min, bit_max, state, false);
  // Our own file in the current directory: a link of that name is replaced, not followed, and
  // the new file has a new file's mode. Only a temporary file this call created is removed
  // (the name might be something else, a directory say, that open refused).
  int error = 0;
  if (replace_file(name, temp, line, {.follow_link = false, .keep_owner = false}, &error)) return;
  char text[CHECKPOINT_NAME_SIZE + 160];
  std::snprintf(text, sizeof text, "WARNING, could not write checkpoint file \"%s\": %s", name,
                std::strerror(error));
  warn_once(text);
}

void end_checkpoint_warnings() {
  if (repeats > 0) {
    std::printf("WARNING, the checkpoint warning above came %d more time%s in this range\n",
                repeats, repeats == 1 ? "" : "s");
  }
  repeated_warning.clear();
  repeats = 0;
}

void keep_refused_checkpoint(unsigned int exponent) {
  char name[CHECKPOINT_NAME_SIZE], refused[CHECKPOINT_NAME_SIZE + 8];
  checkpoint_name(exponent, name, sizeof name);
  std::snprintf(refused, sizeof refused, "%s.refused", name);
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!rename_durably(name, refused)) {
    std::printf("WARNING: the checkpoint file \"%s\" does not fit this run and could not be kept "
                "as \"%s\": %s\n",
                name, refused, std::strerror(errno));
    return;
  }
  std::printf("WARNING: the checkpoint file \"%s\" does not fit this run (another build, range "
              "or a damaged file); kept as \"%s\"\n",
              name, refused);
}

int load_checkpoint(unsigned int exponent, int bit_min, int bit_max, checkpoint_state *state) {
  *state = checkpoint_state{};

  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_name(exponent, name, sizeof name);
  FILE *f = std::fopen(name, "rb");
  if (!f) return 0;
  std::string buffer(READ_LIMIT, '\0');
  const size_t got = std::fread(buffer.data(), 1, READ_LIMIT, f);
  std::fclose(f);
  buffer.resize(got);

  const std::string head = head_text(exponent, bit_min, bit_max);
  if (head.size() >= static_cast<size_t>(HEAD_LIMIT) || buffer.compare(0, head.size(), head) != 0) {
    return 0;
  }

  // The older form has three fields after the colon, the newer five.
  const size_t fields = static_cast<size_t>(
      1 + std::count(buffer.begin() + static_cast<long>(head.size()), buffer.end(), ' '));
  const bool older_form = fields == 3;
  checkpoint_state s;
  const char *p = buffer.c_str() + head.size();
  bool parsed = read_int(p, &s.last_class) && read_int(p, &s.factor_count);
  if (parsed && !older_form) parsed = read_factors_and_time(p, &s);
  if (!parsed) return 0;

  // Compared by length as well as content: the buffer may hold a NUL byte, and the expected
  // line followed by a NUL and anything else is not a checkpoint.
  const std::string expected = format_line(exponent, bit_min, bit_max, s, older_form);
  if (s.last_class < 0 || s.last_class > CLASS_MODULUS - 1 || s.factor_count < 0 ||
      buffer != expected) {
    return 0;
  }
  if (!older_form) {
    if (s.factors.size() != static_cast<size_t>(s.factor_count)) return 0;
    for (const auto &factor : s.factors) {
      if (!divides_mersenne_number(factor, exponent)) return 0;
    }
  }
  *state = std::move(s);
  return 1;
}

// Exactly our temporary names: "M", the digits of an exponent, ".ckp.tmp".
static bool is_checkpoint_temp(const char *n) {
  if (n[0] != 'M' || !std::isdigit(static_cast<unsigned char>(n[1]))) return false;
  const char *p = n + 1;
  while (std::isdigit(static_cast<unsigned char>(*p)))
    ++p;
  return std::strcmp(p, ".ckp.tmp") == 0;
}

void remove_stale_checkpoint_temps() {
  remove_stale_temps(".", is_checkpoint_temp);
}

void remove_checkpoint(unsigned int exponent) {
  char name[CHECKPOINT_NAME_SIZE], temp[CHECKPOINT_NAME_SIZE];
  checkpoint_name(exponent, name, sizeof name);
  checkpoint_temp_name(exponent, temp, sizeof temp);
  if (std::remove(name) != 0 && errno != ENOENT) {
    std::printf("WARNING: can't delete the checkpoint file \"%s\": %s\n", name,
                std::strerror(errno));
  }
  // A write cut short by a crash may have left its temporary file; the range is done, so it
  // goes too. unlink, not remove: it never takes a directory of that name with it.
  unlink(temp);
}
