// What the fuzz targets share: a scratch directory to work in, whole-file reading and
// writing, the failure report, and the work file split into its parsed lines.
//
// Every target is a function LLVMFuzzerTestOneInput. Built with clang and -fsanitize=fuzzer
// it is a libFuzzer program (make fuzz); built with the normal compiler and replay_main.cpp
// it runs the committed corpus once, as a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Makes a fresh scratch directory the current directory, on the first call only; it is
// removed when the program ends.
void enter_scratch_dir();

void write_file(const char *path, const std::string &bytes);
// The file's bytes; `exists` is set to whether it could be opened.
std::string read_file(const char *path, bool *exists = nullptr);

// Sends standard output to /dev/null: the readers print their warnings there.
void silence_stdout();

// Reports a broken oracle with the input that broke it and aborts.
[[noreturn]] void fail(const std::string &what, const std::string &input);

// One line of a work file as the project's parser sees it.
struct parsed_line {
  int code;
  unsigned int exponent = 0;
  int bit_min = 0, bit_max = 0;
  std::string key;
  std::vector<std::string> known_factors;
  std::string raw;      // the bytes of the line, its end included
  std::size_t tail = 0; // position in raw after the digits of bit_max (codes 0 and 2)
};

// Every line of the file `path`, in order, through the work-file line parser.
std::vector<parsed_line> parse_lines(const char *path);

} // namespace fuzz
