// The work-file rewrite on real files. The first two bytes of an input choose the assignment
// to change and how; the rest is the work file. Oracles: when nothing matches, the file is
// unchanged; a raise either leaves the whole file as it was (a line that would read
// differently raised is kept) or changes that one line and only its bit_min (key, exponent,
// bit_max, known factors and whatever follows them stay), every line reading as before; a
// removal takes out that line and only comment or blank lines between it and the assignment
// before it, and the copy equals the file byte for byte elsewhere (the kept lines are the old
// lines, whole), so every other assignment is kept with its key, exponent and bits, in order.
// No temporary file or lock is left behind.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "work/work_line.h"
#include "work/work_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = (fuzz::enter_scratch_dir(), fuzz::silence_stdout(), true);
  (void)ready;
  if (size < 2) return 0;
  const unsigned pick = data[0], how = data[1];
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string file = input.substr(2);
  fuzz::write_file("worktodo.txt", file);

  const auto before = fuzz::parse_lines("worktodo.txt");
  std::vector<size_t> assignments;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].code == WORK_LINE_OK) assignments.push_back(i);

  // The target: one of the file's assignments (or, for how % 4 == 3, one with the next
  // exponent, which the file may or may not hold too).
  unsigned int exponent = 1000003;
  int bit_min = 60, bit_max = 64;
  if (!assignments.empty()) {
    const auto &a = before[assignments[pick % assignments.size()]];
    exponent = a.exponent + (how % 4 == 3 ? 1u : 0u);
    bit_min = a.bit_min;
    bit_max = a.bit_max;
  }
  int new_bit_min = 0;
  if (how % 4 == 1 && bit_max - bit_min > 1)
    new_bit_min = bit_min + 1 + (how / 4) % (bit_max - bit_min - 1);
  if (how % 4 == 2) new_bit_min = bit_max;
  const bool raise = bit_min < new_bit_min && new_bit_min < bit_max;

  size_t match = before.size();
  for (size_t i = 0; i < before.size() && match == before.size(); ++i) {
    const auto &l = before[i];
    if (l.code == WORK_LINE_OK && l.exponent == exponent && l.bit_min == bit_min &&
        l.bit_max == bit_max)
      match = i;
  }

  const int result = modify_assignment("worktodo.txt", exponent, bit_min, bit_max, new_bit_min);
  const std::string after_bytes = fuzz::read_file("worktodo.txt");
  bool exists = false;
  fuzz::read_file("worktodo.txt.lck", &exists);
  if (exists) fuzz::fail("the lock was left behind", input);

  if (match == before.size()) {
    if (result != MODIFY_NOT_FOUND)
      fuzz::fail("no match, but result " + std::to_string(result), input);
    if (after_bytes != file) fuzz::fail("no match, but the file changed", input);
    std::remove(WORK_TEMP_FILE);
    return 0;
  }
  if (result != MODIFY_DONE) fuzz::fail("a match, but result " + std::to_string(result), input);
  fuzz::read_file(WORK_TEMP_FILE, &exists);
  if (exists) fuzz::fail("the temporary file was left behind", input);

  const auto after = fuzz::parse_lines("worktodo.txt");
  if (raise) {
    // A line that the raise would make read differently (too long, or running on into the
    // next line) is kept as it stands, and with it the whole file.
    if (after_bytes == file) return 0;
    if (after.size() != before.size()) fuzz::fail("a raise changed the number of lines", input);
    for (size_t i = 0; i < after.size(); ++i) {
      if (i != match && after[i].raw != before[i].raw)
        fuzz::fail("a raise changed another line", input);
    }
    const auto &o = before[match], &n = after[match];
    if (n.code != WORK_LINE_OK)
      fuzz::fail("the raised line is no longer a valid assignment", input);
    if (n.key != o.key || n.exponent != o.exponent || n.bit_max != o.bit_max ||
        n.bit_min != new_bit_min || n.known_factors != o.known_factors)
      fuzz::fail("the raised line does not hold the raised assignment", input);
    if (n.raw.substr(n.tail) != o.raw.substr(o.tail))
      fuzz::fail("the raised line lost its tail", input);
    return 0;
  }
  // Every line of the old file is kept, in order and reading the same, except the match and
  // comment or blank lines between the assignment before it and the match. Everything after
  // the match is kept, so the copy ends in those lines; before it the walk is greedy (equal
  // lines are interchangeable).
  auto same_reading = [&](const fuzz::parsed_line &n, const fuzz::parsed_line &o, size_t i) {
    if (n.raw != o.raw || n.code != o.code || n.key != o.key || n.exponent != o.exponent ||
        n.bit_min != o.bit_min || n.bit_max != o.bit_max || n.known_factors != o.known_factors)
      fuzz::fail("a removal changed line " + std::to_string(i + 1), input);
  };
  const size_t behind = before.size() - match - 1;
  if (after.size() < behind) fuzz::fail("a removal took lines after the match", input);
  const size_t kept_before = after.size() - behind;
  for (size_t i = 0; i < behind; ++i)
    same_reading(after[kept_before + i], before[match + 1 + i], match + 1 + i);
  size_t last_assignment = 0; // one past the last assignment line before the match
  for (size_t i = 0; i < match; ++i)
    if (before[i].code == WORK_LINE_OK) last_assignment = i + 1;
  size_t j = 0;
  for (size_t i = 0; i < match; ++i) {
    const auto &o = before[i];
    if (j < kept_before && after[j].raw == o.raw) {
      same_reading(after[j++], o, i);
      continue;
    }
    const bool may_go =
        i >= last_assignment && (o.code == WORK_LINE_COMMENT || o.code == WORK_LINE_BLANK);
    if (!may_go) fuzz::fail("a removal took line " + std::to_string(i + 1), input);
  }
  if (j != kept_before) fuzz::fail("a removal left lines that were not there", input);
  std::string kept;
  for (const auto &n : after)
    kept += n.raw;
  if (kept != after_bytes) fuzz::fail("the copy's lines are not the copy", input);
  return 0;
}
