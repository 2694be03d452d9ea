// The work-line parser: every line form and its code, the fields and the tail it gives back,
// and the too-long lines that the reader's 100-character pieces cut off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "work/work_line.h"

namespace {

// An unnamed file holding `content`, positioned at its start.
std::FILE *file_with(const std::string &content) {
  std::FILE *f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  return f;
}

struct parsed {
  int code;
  work_line line;
  std::string copy;
  std::size_t tail;
};

// Reads the pieces of `content` as the reader does and parses each.
std::vector<parsed> parse_all(const std::string &content) {
  std::FILE *f = file_with(content);
  std::vector<parsed> out;
  work_piece piece;
  while (read_work_piece(f, &piece)) {
    parsed p{};
    p.tail = std::string::npos;
    p.code = parse_work_line(f, &p.line, &p.copy, &p.tail, piece);
    out.push_back(p);
  }
  std::fclose(f);
  return out;
}

struct line_case {
  const char *text;
  int code;
  unsigned int exponent = 0; // the fields and the tail, for codes 0 and 2
  int bit_min = 0, bit_max = 0;
  const char *key = "";
  const char *tail = "";
};

const line_case line_cases[] = {
    {"Factor=66362159,64,65\n", 0, 66362159, 64, 65, "", "\n"},
    {"factor= M66362159 , 64 , 65\n", 0, 66362159, 64, 65, "", "\n"},
    {"  FACTOR=66362159,64,65", 0, 66362159, 64, 65, "", ""},
    {"Factor=N/A,66362159,70,71 // from the server\n", 0, 66362159, 70, 71, "N/A",
     " // from the server\n"},
    {"Factor=0123456789ABCDEF0123456789ABCDEF,M66362159,70,71\r\n", 0, 66362159, 70, 71,
     "0123456789ABCDEF0123456789ABCDEF", "\r\n"},
    {"Factor=,66362159,70,74\n", 0, 66362159, 70, 74, "", "\n"}, // empty key
    {"Factor=66362159,64,65 // a,b\n", 0, 66362159, 64, 65, "", " // a,b\n"},
    {"Factor=66362159,64,65 \\\\ a,b,c\n", 0, 66362159, 64, 65, "", " \\\\ a,b,c\n"},
    {"Factor=66362159x,64,65\n", 0, 66362159, 64, 65, "", "\n"},
    {"Factor=66362159 junk, 64 bits,\t65 tail\n", 0, 66362159, 64, 65, "", " tail\n"},
    {"Factor=4294967295,1,255\n", 0, 4294967295u, 1, 255, "", "\n"}, // limits of the parser
    // The key takes the first of three commas, so the numbers shift.
    {"Factor=66362159,64,65,1\n", 5},
    {"Factor=66362159,64\n", 4},
    {"Factor=a,b,66362159,64,65\n", 4},
    {"Factor=,64,65\n", 4},
    {"Factor=\n", 4},
    {"Factor=   \t", 4},
    {"Factor=M,64,65\n", 4},
    {"Factor=66362159,,65\n", 4},
    {"Factor=66362159,64,\n", 4},
    {"Factor=66362159,64,x65\n", 4},
    {"Factor=66362159,65,64\n", 5},
    {"Factor=66362159,64,64\n", 5},
    {"Factor=66362159,64,300\n", 5},
    {"Factor=66362159,256,300\n", 5},
    {"Factor=4294967296,64,65\n", 5},
    {"Factor=99999999999999999999999,64,65\n", 5}, // beyond 64 bits as well
    {"Factor=66362159,99999999999999999999999,65\n", 5},
    // Out of range stops the parse before a later number without digits is seen.
    {"Factor=4294967296,,\n", 5},
    {"Test=66362159,64,65\n", 3},
    {"Factor:66362159,64,65\n", 3},
    {"Facto", 3},
    {"/ not a comment\n", 3},
    {"# 66362159,64,65\n", 3},
    {"\n", 6},
    {" \t\v\f\r\n", 6},
    {"// Factor=66362159,64,65\n", 7},
    {"  \\\\ comment\n", 7},
};

// The known factors that assignment clients add in quotes: their commas do not count, the list
// is kept in the tail, and a malformed list makes the line invalid.
TEST(ParseWorkLine, KnownFactors) {
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  struct known_case {
    std::string text;
    int code;
    const char *key;
    std::vector<std::string> known;
  };
  const known_case cases[] = {
      {"Factor=" + key + ",66362159,70,71,\"1234567,89\"\n", 0, key.c_str(), {"1234567", "89"}},
      {"Factor=66362159,70,71,\"1234567\"\n", 0, "", {"1234567"}},
      {"Factor=N/A,66362159,70,71 , \" 1234567 , 89 \" // x,y\n", 0, "N/A", {"1234567", "89"}},
      {"Factor=66362159,70,71,\"\"\n", 4, "", {}},
      {"Factor=66362159,70,71,\"12,x\"\n", 4, "", {}},
      {"Factor=66362159,70,71,\"12\n", 4, "", {}},   // no closing quote
      {"Factor=66362159,70,71 \"12\"\n", 4, "", {}}, // no comma before the list
      // Longer than a piece: the list goes on past it and is read whole.
      {"Factor=" + key + ",66362159,70,71,\"" + std::string(40, '1') + "," + std::string(40, '2') +
           "," + std::string(40, '3') + "\" // x\n",
       0,
       key.c_str(),
       {std::string(40, '1'), std::string(40, '2'), std::string(40, '3')}},
      {"Factor=66362159,70,71,\"" + std::string(120, '1') + "\n", 4, "", {}}, // never closed
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = parse_all(c.text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, c.code);
    EXPECT_EQ(lines[0].copy, c.text);
    if (c.code != 0) continue;
    EXPECT_EQ(lines[0].line.exponent, 66362159u);
    EXPECT_EQ(lines[0].line.bit_min, 70);
    EXPECT_EQ(lines[0].line.bit_max, 71);
    EXPECT_STREQ(lines[0].line.assignment_key, c.key);
    EXPECT_EQ(lines[0].line.known_factors, c.known);
    // The list is part of the tail, so a rewrite carries it.
    EXPECT_NE(lines[0].copy.find('"', lines[0].tail), std::string::npos);
  }
}

// A NUL byte is part of its line: the line is invalid, copied whole, and the next line is read
// on its own. A byte-order mark before the first line is skipped by the parser and kept in the
// copy.
TEST(ParseWorkLine, NulBytesAndByteOrderMark) {
  const std::string nul_line = std::string("Factor=66362159,64,65 \0 x\n", 26);
  const std::string next = "Factor=66362161,50,51\n";
  auto lines = parse_all(nul_line + next);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].code, 4);
  EXPECT_EQ(lines[0].copy, nul_line);
  EXPECT_EQ(lines[1].code, 0);
  EXPECT_EQ(lines[1].line.exponent, 66362161u);

  const std::string bom = "\xEF\xBB\xBF";
  lines = parse_all(bom + next + bom + "// c\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].code, 0);
  EXPECT_EQ(lines[0].line.exponent, 66362161u);
  EXPECT_EQ(lines[0].copy, bom + next);
  EXPECT_EQ(lines[1].code, 7);
}

TEST(ParseWorkLine, LineFormsAndCodes) {
  for (const auto &c : line_cases) {
    SCOPED_TRACE(c.text);
    const auto lines = parse_all(c.text);
    ASSERT_EQ(lines.size(), 1u);
    const parsed &p = lines[0];
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.copy, c.text);
    if (c.code != 0) continue;
    EXPECT_EQ(p.line.exponent, c.exponent);
    EXPECT_EQ(p.line.bit_min, c.bit_min);
    EXPECT_EQ(p.line.bit_max, c.bit_max);
    EXPECT_STREQ(p.line.assignment_key, c.key);
    ASSERT_LE(p.tail, p.copy.size());
    EXPECT_EQ(p.copy.substr(p.tail), c.tail);
  }
}

std::string padded(std::string s, std::size_t length, char fill = ' ') {
  s.resize(length, fill);
  return s;
}

TEST(ParseWorkLine, TooLongLines) {
  const std::string valid = "Factor=66362161,70,71 //";
  struct long_case {
    std::string content;
    std::vector<int> codes;          // one per line the reader sees
    std::vector<std::string> copies; // the raw copy of each
  };
  const std::string l150 = padded(valid, 150, 'x') + "\n";
  const std::string l100 = padded(valid, 100, 'x') + "\n";
  const std::string l99 = padded(valid, 99, 'x') + "\n";
  // The rest of a long line is discarded up to the first control character, here a tab, so
  // what follows the tab is read as a line of its own.
  const std::string tabbed = padded(valid, 120, 'x') + "\t" + "Factor=66362159,64,65\n";
  const std::string comment = padded("// long comment", 130, '-') + "\n";
  const std::string junk = padded("Junk", 130, '-') + "\n";
  const std::string next = "Factor=66362159,64,65\n";
  const long_case cases[] = {
      {l150 + next, {2, 0}, {l150, next}},
      {l100 + next, {2, 0}, {l100, next}}, // 100 characters and the line end do not fit
      {l99 + next, {0, 0}, {l99, next}},
      {tabbed, {2, 0}, {tabbed.substr(0, 121), next}},
      {comment + next, {7, 0}, {comment, next}},
      {junk + next, {3, 0}, {junk, next}},
      {padded(valid, 230, 'y'), {2}, {padded(valid, 230, 'y')}}, // the file ends in the line
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content);
    const auto lines = parse_all(c.content);
    ASSERT_EQ(lines.size(), c.codes.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].code, c.codes[i]) << "line " << i + 1;
      EXPECT_EQ(lines[i].copy, c.copies[i]) << "line " << i + 1;
    }
    if (c.codes[0] == 2) {
      EXPECT_EQ(lines[0].line.exponent, 66362161u);
      EXPECT_EQ(lines[0].line.bit_min, 70);
      EXPECT_EQ(lines[0].line.bit_max, 71);
    }
  }
}

} // namespace
