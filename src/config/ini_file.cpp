// Key lookups in the configuration file, one scan of the whole file per call.
#include "config/ini_file.h"

#include <cctype>
#include <climits>
#include <cstring>

// The rest of `piece` after "key=", or null when the piece is not a line of that key.
static const char *value_of(const char *piece, const char *key) {
  if (std::strncmp(piece, "\xEF\xBB\xBF", 3) == 0) piece += 3;
  const size_t key_length = std::strlen(key);
  if (std::strncmp(piece, key, key_length) != 0 || piece[key_length] != '=') return nullptr;
  return piece + key_length + 1;
}

// Reads a signed decimal integer at the start of `text` (after blanks); false when there
// are no digits. Accumulates in 64 bits and stops growing at the int limit, so a long run
// of digits clamps instead of overflowing.
static bool parse_int(const char *text, int *out) {
  while (std::isspace(static_cast<unsigned char>(*text)))
    text++;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;

  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
    magnitude = magnitude * 10 + (*text - '0'); // magnitude <= limit < 2^31 before this
    if (magnitude > limit) magnitude = limit;
  }
  *out = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// Counts the lines of the file as its pieces go by and notes those of the key.
namespace {
class line_counter {
public:
  explicit line_counter(ini_key_lines *lines) : lines_(lines) {}
  // Called for every piece, with whether it is a line of the key.
  void piece(const char *text, bool of_key) {
    if (of_key && lines_ && number_ != last_of_key_) {
      if (lines_->first == 0) {
        lines_->first = number_;
      } else if (lines_->second == 0) {
        lines_->second = number_;
      }
      last_of_key_ = number_;
    }
    current_ = number_;
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') ++number_;
  }
  void used() {
    if (lines_) lines_->used = current_;
  }
  // Whether the scan may stop once a value is found.
  bool done() const { return !lines_ || lines_->second != 0; }

private:
  ini_key_lines *lines_;
  unsigned number_ = 1;
  unsigned current_ = 0;
  unsigned last_of_key_ = 0;
};
} // namespace

int read_ini_int(const char *key, int *value, FILE *file, ini_key_lines *lines) {
  if (file == nullptr) return 1;
  char piece[INI_INT_PIECE + 1];
  int found = 0;
  line_counter counter(lines);
  while (!(found && counter.done()) && std::fgets(piece, sizeof piece, file) != nullptr) {
    const char *rest = value_of(piece, key);
    counter.piece(piece, rest != nullptr);
    int number;
    if (!found && rest != nullptr && parse_int(rest, &number)) {
      *value = number;
      found = 1;
      counter.used();
    }
  }
  std::fclose(file);
  return found ? 0 : 1;
}

int read_ini_string(const char *file_name, const char *key, char *out, int max_length,
                    ini_key_lines *lines) {
  FILE *file = std::fopen(file_name, "r");
  if (file == nullptr) return 1;
  char piece[INI_STRING_PIECE + 1];
  int found = 0;
  line_counter counter(lines);
  while (!(found && counter.done()) && std::fgets(piece, sizeof piece, file) != nullptr) {
    const char *rest = value_of(piece, key);
    counter.piece(piece, rest != nullptr);
    if (rest == nullptr || found) continue;
    size_t length = std::strlen(rest);
    if (length > 0 && rest[length - 1] == '\n') {
      length--;
      if (length > 0 && rest[length - 1] == '\r') length--;
    }
    if (length > static_cast<size_t>(max_length - 1)) length = static_cast<size_t>(max_length - 1);
    std::memcpy(out, rest, length);
    out[length] = '\0';
    found = length > 0;
    if (found) counter.used();
  }
  std::fclose(file);
  return found ? 0 : 1;
}
