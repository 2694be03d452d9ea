// Writer, validating reader and removal of the checkpoint file.
//
// The writer never touches the live checkpoint until the new one is complete on disk: it
// writes the temporary file beside it, flushes it through to the disk (fflush, then fsync) and
// renames it over the old file. rename() within one directory replaces the name atomically,
// so after a crash, a full disk or a power cut the checkpoint is either the old line or the
// new one. A failed write leaves the old checkpoint in place and removes the temporary file.
#include "report/checkpoint.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "params.h"

namespace {

// The reader looks at no more than this many bytes; a valid line is far shorter, so a longer
// file can never match.
constexpr size_t READ_LIMIT = 99;

// The expected head (everything up to the class number) must be shorter than this.
constexpr int HEAD_LIMIT = 70;

// "M<exponent> <bit_min> <bit_max> <classes> <version>: <class> <factors> <CRC>" into `out`;
// returns its length.
int format_line(char *out, size_t size, unsigned int exponent, int bit_min, int bit_max,
                int last_class, int factors) {
  char text[128];
  const int n = std::snprintf(text, sizeof text, "%s%u %d %d %d %s: %d %d", "M", exponent, bit_min,
                              bit_max, CLASS_MODULUS, PROGRAM_VERSION, last_class, factors);
  return std::snprintf(out, size, "%s %08X", text, checkpoint_crc(text, static_cast<size_t>(n)));
}

// Writes `length` bytes to a new file `path` and forces them to the disk. False on any
// error; the file may then exist in any state and is the caller's to remove.
bool write_synced(const char *path, const char *data, size_t length, bool *created) {
  FILE *f = std::fopen(path, "wb");
  *created = f != nullptr;
  if (!f) return false;
  bool ok = std::fwrite(data, 1, length, f) == length;
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// One signed decimal integer as sscanf's "%d" reads it (leading white space, optional sign);
// false, with `p` and `out` untouched, when there is none or it does not fit an int.
bool read_int(const char *&p, int *out) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  p = end;
  return true;
}

} // namespace

void checkpoint_name(unsigned int exponent, char *out, size_t size) {
  std::snprintf(out, size, "%s%u.ckp", "M", exponent);
}

void checkpoint_temp_name(unsigned int exponent, char *out, size_t size) {
  std::snprintf(out, size, "%s%u.ckp.tmp", "M", exponent);
}

void save_checkpoint(unsigned int exponent, int bit_min, int bit_max, int last_class, int factors) {
  char name[CHECKPOINT_NAME_SIZE], temp[CHECKPOINT_NAME_SIZE];
  checkpoint_name(exponent, name, sizeof name);
  checkpoint_temp_name(exponent, temp, sizeof temp);

  char line[160];
  const int length =
      format_line(line, sizeof line, exponent, bit_min, bit_max, last_class, factors);

  bool created = false;
  if (write_synced(temp, line, static_cast<size_t>(length), &created) &&
      std::rename(temp, name) == 0) {
    return;
  }
  // Only a file this call created is removed (the temporary name might be something else,
  // a directory say, that open refused).
  if (created) std::remove(temp);
  std::printf("WARNING, could not write checkpoint file \"%s\"\n", name);
}

int load_checkpoint(unsigned int exponent, int bit_min, int bit_max, int *last_class,
                    int *factors) {
  *last_class = -1;
  *factors = 0;

  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_name(exponent, name, sizeof name);
  FILE *f = std::fopen(name, "rb");
  if (!f) return 0;
  char buffer[READ_LIMIT + 1] = {};
  const size_t got = std::fread(buffer, 1, READ_LIMIT, f);
  std::fclose(f);

  char head[128];
  const int head_length = std::snprintf(head, sizeof head, "%s%u %d %d %d %s: ", "M", exponent,
                                        bit_min, bit_max, CLASS_MODULUS, PROGRAM_VERSION);
  if (head_length >= HEAD_LIMIT || got < static_cast<size_t>(head_length) ||
      std::memcmp(buffer, head, static_cast<size_t>(head_length)) != 0) {
    return 0;
  }

  int c = -1, n = 0;
  const char *p = buffer + head_length;
  if (read_int(p, &c)) read_int(p, &n);

  char expected[160];
  const int expected_length =
      format_line(expected, sizeof expected, exponent, bit_min, bit_max, c, n);
  // Compared by length as well as content: the buffer may hold a NUL byte, and the expected
  // line followed by a NUL and anything else is not a checkpoint.
  const bool valid = c >= 0 && c <= CLASS_MODULUS - 1 && n >= 0 &&
                     got == static_cast<size_t>(expected_length) &&
                     std::memcmp(buffer, expected, got) == 0;
  if (!valid) return 0;
  *last_class = c;
  *factors = n;
  return 1;
}

void remove_checkpoint(unsigned int exponent) {
  char name[CHECKPOINT_NAME_SIZE], temp[CHECKPOINT_NAME_SIZE];
  checkpoint_name(exponent, name, sizeof name);
  checkpoint_temp_name(exponent, temp, sizeof temp);
  if (std::remove(name) != 0 && errno != ENOENT) {
    std::printf("WARNING: can't delete the checkpoint file \"%s\"\n", name);
  }
  // A write cut short by a crash may have left its temporary file; the range is done, so it
  // goes too. unlink, not remove: it never takes a directory of that name with it.
  unlink(temp);
}
