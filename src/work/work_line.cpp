// Parser of one work-file line: blank and comment lines, "Factor=" assignment lines with an
// optional key, and the too-long lines that the reader's fixed buffer cuts off.
#include "work/work_line.h"

#include <cstdint>
#include <cstring>

namespace {

// The whitespace of the C locale, independent of the locale actually set.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_control(int c) {
  return (c >= 0 && c <= 31) || c == 127;
}

const char *skip_space(const char *s) {
  while (is_space(*s))
    ++s;
  return s;
}

// "//" or two backslashes start a comment, at the start of a line or behind an assignment.
bool is_comment_start(const char *s) {
  return (s[0] == '/' && s[1] == '/') || (s[0] == '\\' && s[1] == '\\');
}

bool starts_with_factor(const char *s) {
  static const char word[] = "factor=";
  for (int i = 0; word[i]; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

enum class number { ok, no_digits, out_of_range };

// An unsigned decimal number after optional whitespace. All its digits are consumed even when
// the value exceeds `limit`; *end points behind them.
number read_number(const char *s, uint64_t limit, uint64_t *value, const char **end) {
  s = skip_space(s);
  if (*s < '0' || *s > '9') return number::no_digits;
  uint64_t v = 0;
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    const unsigned digit = static_cast<unsigned>(*s - '0');
    if (v > (UINT64_MAX - digit) / 10) overflow = true;
    if (!overflow) v = v * 10 + digit;
  }
  *end = s;
  *value = v;
  return overflow || v > limit ? number::out_of_range : number::ok;
}

// The parse code of a number that did not convert; 0 for one that did.
int failure_code(number n) {
  if (n == number::no_digits) return WORK_LINE_BAD_FORMAT;
  if (n == number::out_of_range) return WORK_LINE_BAD_DATA;
  return 0;
}

// Reads and keeps in `copy` the rest of a physical line that did not fit into one piece.
void discard_rest(std::FILE *file, std::string *copy) {
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (copy) copy->push_back(static_cast<char>(c));
    if (is_control(c)) break;
  }
}

// The known factors after bit_max: ,"<decimal>[,<decimal>...]" with optional whitespace
// around the parts. False for anything else before the closing quote.
bool read_known_factors(const char *s, std::vector<std::string> *out) {
  s = skip_space(s);
  if (*s++ != ',') return false;
  s = skip_space(s);
  if (*s++ != '"') return false;
  for (;;) {
    s = skip_space(s);
    const char *digits = s;
    while (*s >= '0' && *s <= '9')
      ++s;
    if (s == digits) return false;
    out->emplace_back(digits, s);
    s = skip_space(s);
    if (*s == '"') return true;
    if (*s++ != ',') return false;
  }
}

} // namespace

bool read_work_piece(std::FILE *file, work_piece *piece) {
  std::size_t n = 0;
  int c = 0;
  while (n < static_cast<std::size_t>(WORK_LINE_MAX) && (c = std::getc(file)) != EOF) {
    piece->text[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece->text[n] = '\0';
  piece->length = n;
  return n > 0;
}

std::size_t byte_order_mark_length(const std::string &raw) {
  return raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

int parse_work_line(std::FILE *file, work_line *line, std::string *copy, std::size_t *tail,
                    const work_piece &piece) {
  const char *text = piece.text;
  const std::size_t length = piece.length;
  if (copy) copy->assign(text, length);

  const bool too_long = length == static_cast<std::size_t>(WORK_LINE_MAX) &&
                        text[length - 1] != '\n' && !std::feof(file);
  std::string rest; // of a too-long line: where a long list of known factors goes on
  if (too_long) {
    discard_rest(file, &rest);
    if (copy) copy->append(rest);
  }
  // Whatever follows a NUL byte would be invisible to the parser below.
  if (std::memchr(text, '\0', length) != nullptr) return WORK_LINE_BAD_FORMAT;

  const char *p = text;
  if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  p = skip_space(p);
  if (*p == '\0') return WORK_LINE_BLANK;
  if (is_comment_start(p)) return WORK_LINE_COMMENT;
  if (!starts_with_factor(p)) return WORK_LINE_NOT_FACTOR;

  p = skip_space(std::strchr(p, '=') + 1);
  if (*p == '\0') return WORK_LINE_BAD_FORMAT;

  // Two commas: no key. Three: the key is everything before the first. Commas in a trailing
  // comment do not count, nor those of a quoted list of known factors, nor the one before it.
  int commas = 0;
  bool quoted = false;
  const char *first_comma = nullptr;
  for (const char *q = p; *q != '\0' && !is_comment_start(q); ++q) {
    if (*q == '"') {
      quoted = true;
      break;
    }
    if (*q != ',') continue;
    if (commas++ == 0) first_comma = q;
  }
  if (quoted) --commas;
  char key[WORK_LINE_MAX + 1] = "";
  if (commas == 3) {
    const std::size_t n = static_cast<std::size_t>(first_comma - p);
    std::memcpy(key, p, n);
    key[n] = '\0';
    p = first_comma + 1;
  } else if (commas != 2) {
    return WORK_LINE_BAD_FORMAT;
  }

  p = skip_space(p);
  if (*p == 'M') ++p;
  uint64_t exponent, bit_min, bit_max;
  const char *end;
  if (const int code = failure_code(read_number(p, UINT32_MAX, &exponent, &end))) return code;

  // Whatever stands between a number's digits and the next comma is ignored.
  p = std::strchr(end, ',');
  if (!p) return WORK_LINE_BAD_FORMAT;
  if (const int code = failure_code(read_number(p + 1, 255, &bit_min, &end))) return code;

  p = std::strchr(end, ',');
  if (!p) return WORK_LINE_BAD_FORMAT;
  if (const int code = failure_code(read_number(p + 1, 255, &bit_max, &end))) return code;
  if (bit_max <= bit_min) return WORK_LINE_BAD_DATA;

  // The clients' known factors may take a line past the piece: a line whose first piece holds
  // the whole assignment and whose excess lies in the quoted list is read whole.
  std::vector<std::string> known;
  bool whole = !too_long;
  if (quoted) {
    const std::string list = std::string(end) + rest;
    if (!read_known_factors(list.c_str(), &known)) return WORK_LINE_BAD_FORMAT;
    whole = true;
  }

  if (tail) *tail = static_cast<std::size_t>(end - text);
  line->known_factors = std::move(known);
  line->exponent = static_cast<unsigned int>(exponent);
  line->bit_min = static_cast<int>(bit_min);
  line->bit_max = static_cast<int>(bit_max);
  std::memcpy(line->assignment_key, key, sizeof key);
  return whole ? WORK_LINE_OK : WORK_LINE_TOO_LONG;
}
