// The rewrite of the work file after a finished stage. Two passes in remove mode (the first
// finds where the lines that belong to the finished assignment begin), one in rewrite mode;
// the lines go into a durable replacement of the work file (store/replace.h), so a crash at any
// point leaves either the old or the new work file, never none.
//
// The work file is often shared with an assignment client, and the user may have made it a
// symbolic link to the client's file or given it a group's write permission: the copy is
// written beside the link's target and renamed over the target (the link stays a link), with
// the original's permission bits and, where we are allowed to, its owner and group.
#include "work/work_rewrite.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "store/file_lock.h"
#include "store/paths.h"
#include "store/replace.h"
#include "work/work_line.h"

namespace {

struct target {
  unsigned int exponent;
  int bit_min;
  int bit_max;
};

bool matches(int code, const work_line &line, const target &t) {
  return code == WORK_LINE_OK && line.exponent == t.exponent && line.bit_min == t.bit_min &&
         line.bit_max == t.bit_max;
}

// The first line that is removed with the matching one: the line after the nearest assignment
// line before it; failing that, the line after the first blank line before it; failing that,
// the matching line itself. UINT_MAX when no line matches.
unsigned int find_drop_start(std::FILE *in, const target &t) {
  unsigned int drop_start = UINT_MAX;
  unsigned int number = 0;
  work_piece piece;
  while (read_work_piece(in, &piece)) {
    ++number;
    work_line line;
    const int code = parse_work_line(in, &line, nullptr, nullptr, piece);
    if (matches(code, line, t)) {
      if (number < drop_start) drop_start = number;
      break;
    }
    if (code == WORK_LINE_OK) drop_start = number + 1;
    if (code == WORK_LINE_BLANK && drop_start == UINT_MAX) drop_start = number + 1;
  }
  return drop_start;
}

std::string rewritten(const work_line &line, const target &t, int new_bit_min,
                      const std::string &raw, std::size_t tail) {
  // A byte-order mark before the first line stays where the editor put it.
  std::string s = raw.substr(0, byte_order_mark_length(raw)) + "Factor=";
  if (line.assignment_key[0] != '\0') {
    s += line.assignment_key;
    s += ',';
  }
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%u,%u,%u", t.exponent,
                static_cast<unsigned int>(new_bit_min), static_cast<unsigned int>(t.bit_max));
  s += numbers;
  s.append(raw, tail, std::string::npos);
  return s;
}

// True when the reader, meeting `s` where the old line stood, reads exactly `s` as one line
// holding `t` with bit_min `new_bit_min`: the line ends where it ends and is not too long.
// Raising bit_min can lengthen a line (9 -> 10) and the new head drops blanks, so a line near
// the reader's piece length could otherwise turn into a too-long line that is skipped, or move
// where the next line starts. `more_follows` says whether the file goes on behind the line.
bool reads_as_the_raised_line(const std::string &s, const target &t, int new_bit_min,
                              bool more_follows) {
  std::string buffer = s;
  if (more_follows) buffer += 'X'; // a reader that runs on past `s` takes it into the line
  std::FILE *f = fmemopen(buffer.data(), buffer.size(), "r");
  if (!f) return false;
  work_piece piece;
  work_line line;
  std::string raw;
  bool same = false;
  if (read_work_piece(f, &piece)) {
    const int code = parse_work_line(f, &line, &raw, nullptr, piece);
    same = raw == s && matches(code, line, {t.exponent, new_bit_min, t.bit_max});
  }
  std::fclose(f);
  return same;
}

bool more_follows(std::FILE *in) {
  const int c = std::getc(in);
  if (c == EOF) return false;
  std::ungetc(c, in);
  return true;
}

int last_error = 0;

// copy_once's result when the work file changed under the copy, other than by an append: the
// copy is made anew.
constexpr int COPY_AGAIN = -1;

int copy_once(const char *file, const char *work_file, const target &t, int new_bit_min,
              durable_replacement &copy);

// Ends a failed rewrite: the copy goes, before the lock is released, and `error` is kept for
// modify_error_number.
int fail(int code, int error, durable_replacement &copy) {
  copy.abandon();
  last_error = error;
  return code;
}

} // namespace

int modify_error_number() {
  return last_error;
}

void remove_stale_work_temp(const char *work_file) {
  remove_stale_temp(path_beside(link_target(work_file), WORK_TEMP_FILE));
}

int modify_assignment(const char *work_file, unsigned int exponent, int bit_min, int bit_max,
                      int new_bit_min) {
  durable_replacement copy(work_file, WORK_TEMP_FILE, {.follow_link = true, .keep_owner = true});
  const std::string &file = copy.target();
  file_lock lock(file.c_str());
  const lock_status status = lock.acquire();
  if (status != lock_status::held) {
    lock.print_failure(status);
    std::printf("\n");
    return status == lock_status::stopped ? MODIFY_STOPPED : MODIFY_NO_WORK_FILE;
  }

  last_error = 0;
  const target t{exponent, bit_min, bit_max};
  int result;
  do {
    result = copy_once(file.c_str(), work_file, t, new_bit_min, copy);
  } while (result == COPY_AGAIN);
  return result;
}

namespace {

int copy_once(const char *file, const char *work_file, const target &t, int new_bit_min,
              durable_replacement &copy) {
  std::FILE *in = std::fopen(file, "r");
  if (!in) return fail(MODIFY_NO_WORK_FILE, errno, copy);
  struct stat opened;
  if (fstat(fileno(in), &opened) != 0) {
    const int error = errno;
    std::fclose(in);
    return fail(MODIFY_NO_WORK_FILE, error, copy);
  }
  if (!copy.create()) {
    std::fclose(in);
    return fail(MODIFY_NO_TEMP_FILE, copy.error(), copy);
  }

  const bool rewrite = t.bit_min < new_bit_min && new_bit_min < t.bit_max;
  const unsigned int drop_start = rewrite ? UINT_MAX : find_drop_start(in, t);

  if (std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    in = std::fopen(file, "r");
    if (!in) return fail(MODIFY_NO_WORK_FILE, errno, copy);
  }

  bool found = false;
  unsigned int number = 0;
  work_piece piece;
  std::string raw;
  while (read_work_piece(in, &piece)) {
    ++number;
    work_line line;
    std::size_t tail = 0;
    const int code = parse_work_line(in, &line, &raw, &tail, piece);
    if (!found && matches(code, line, t)) {
      found = true;
      if (rewrite) {
        std::string s = rewritten(line, t, new_bit_min, raw, tail);
        if (!reads_as_the_raised_line(s, t, new_bit_min, more_follows(in))) {
          // Keeping the line costs the finished levels being worked again; writing it would
          // lose the assignment or the line behind it.
          std::printf("WARNING: line %u of \"%s\" kept as it stands: with bit_min %d it would "
                      "no longer read as the same assignment\n",
                      number, work_file, new_bit_min);
          s = raw;
        }
        copy.write(s);
      }
      continue;
    }
    // Comments and blank lines between the drop start and the match go with the removed
    // assignment. Every other line there (another program's work type, a line we cannot
    // read) is someone's data and stays.
    const bool belongs_to_it = code == WORK_LINE_COMMENT || code == WORK_LINE_BLANK;
    if (belongs_to_it && !found && number >= drop_start) continue;
    copy.write(raw);
  }
  // A read error would leave the copy short of the file's end: never put such a copy in place.
  const bool read_failed = std::ferror(in) != 0;
  const int read_error = read_failed && errno != 0 ? errno : EIO;
  if (read_failed || !found) {
    std::fclose(in);
    return read_failed ? fail(MODIFY_NO_WORK_FILE, read_error, copy)
                       : fail(MODIFY_NOT_FOUND, 0, copy);
  }

  // The copy holds the file up to where the read ended. A client may append to the file
  // without the lock meanwhile; what it adds is carried into the copy before the rename (see
  // commit_copy_of), and a file changed otherwise is read anew.
  const off_t read_size = ftello(in);
  struct stat read_end;
  const bool looked = read_size >= 0 && fstat(fileno(in), &read_end) == 0;
  const int look_error = errno;
  if (!looked) {
    std::fclose(in);
    return fail(MODIFY_NO_WORK_FILE, look_error, copy);
  }
  // Read from the start to the end with no bytes added, but modified meanwhile: changed in
  // place while it was read.
  const bool changed_while_read = read_end.st_size < read_size ||
                                  (read_size == opened.st_size && read_end.st_size == read_size &&
                                   !same_time(read_end.st_mtim, opened.st_mtim));
  copy_commit committed = copy_commit::source_changed;
  if (changed_while_read)
    copy.abandon();
  else
    committed = copy.commit_copy_of({fileno(in), read_size, read_end.st_mtim});
  std::fclose(in);
  if (committed == copy_commit::source_changed) return COPY_AGAIN;
  // A write that failed on the way (a full disk) fails the commit with its own errno.
  if (committed == copy_commit::failed) {
    return fail(copy.failed_step() == replace_step::rename ? MODIFY_NO_REPLACE
                                                           : MODIFY_WRITE_FAILED,
                copy.error(), copy);
  }
  return MODIFY_DONE;
}

} // namespace

int clear_assignment(const char *work_file, unsigned int exponent, int bit_min, int bit_max) {
  return modify_assignment(work_file, exponent, bit_min, bit_max, 0);
}
