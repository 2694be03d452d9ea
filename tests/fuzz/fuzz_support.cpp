/*
 * Lets a fuzz target drive a reader through real files and checks what came back. A failed scratch
 * setup, a failed write and a broken oracle all end in abort, which libFuzzer records as a crash.
 * Relative paths resolve against the directory enter_scratch_dir changes to, so it has to run
 * before the file helpers.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "work/work_line.h"

namespace fuzz {

namespace {

std::string scratch;

void remove_scratch() {
  // The error_code overload keeps a failed removal from throwing inside an exit handler.
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

} // namespace

void enter_scratch_dir() {
  if (!scratch.empty()) return;
  const char *tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so pattern holds the real directory name afterwards.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavrin-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
    std::perror("fuzz: scratch directory");
    std::abort();
  }
  scratch = pattern;
  std::atexit(remove_scratch);
}

void write_file(const char *path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::perror(path);
    std::abort();
  }
}

std::string read_file(const char *path, bool *exists) {
  std::ifstream f(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(f);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void silence_stdout() {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

void fail(const std::string &what, const std::string &input) {
  std::fprintf(stderr, "fuzz oracle failed: %s\ninput (%zu bytes): \"", what.c_str(), input.size());
  for (const unsigned char c : input) {
    // Quotes and backslashes are escaped too, so the dump reads back unambiguously: a newline
    // prints as \x0a, a quote as \x22.
    if (c >= 32 && c < 127 && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

std::vector<parsed_line> parse_lines(const char *path) {
  std::vector<parsed_line> lines;
  std::FILE *f = std::fopen(path, "r");
  if (!f) return lines;
  work_piece piece;
  while (read_work_piece(f, &piece)) {
    work_line line{};
    parsed_line p;
    p.code = parse_work_line(f, &line, &p.raw, &p.tail, piece);
    // Other codes leave the parsed_line defaults, zeros and empty texts.
    if (p.code == WORK_LINE_OK || p.code == WORK_LINE_TOO_LONG) {
      p.exponent = line.exponent;
      p.bit_min = line.bit_min;
      p.bit_max = line.bit_max;
      p.key = line.assignment_key;
      p.known_factors = line.known_factors;
    }
    // Rejected lines are kept as well, so a caller can join the raw texts and compare them with
    // the file.
    lines.push_back(std::move(p));
  }
  std::fclose(f);
  return lines;
}

} // namespace fuzz
