// The PTX texts the device compiles for the carry chains (prim_ptx.h), executed on the host
// by a small interpreter of the PTX integer semantics and held against GMP: every product,
// square and subtraction chain on random words, with all-ones, zero and top-bit words where
// carries and borrows run the whole length. The interpreter also rejects a text that reads
// the carry flag before setting it, so a chain that relied on a carry from another asm
// statement fails here.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "gmp_wide.h"
#include "arith/prim_ptx.h"
#include "ptx_interp.h"

namespace {

constexpr unsigned long long kSeed = 20250301;

mpz_class value(const std::vector<uint32_t> &w, size_t first, size_t n) {
  return kt::words_to_mpz(w.data() + first, static_cast<int>(n), 32);
}

struct chain_case {
  const char *name;
  const char *text;
  size_t n_out;
  size_t n_in;
  // The outputs' value from the inputs (words of ops from n_out on). Returns mpz_class, not a
  // GMP expression, which would outlive its operands.
  std::function<mpz_class(const std::vector<uint32_t> &)> want;
  // A precondition on the inputs: operand `masked` (0: none) is limited to `mask`.
  size_t masked = 0;
  uint32_t mask = 0xffffffffu;
};

const chain_case kChains[] = {
    {"mul96_full", PTX_MUL96_FULL, 6, 6,
     [](const std::vector<uint32_t> &o) { return mpz_class(value(o, 6, 3) * value(o, 9, 3)); }},
    {"sqr96", PTX_SQR96, 6, 3,
     [](const std::vector<uint32_t> &o) {
       const mpz_class a = value(o, 6, 3);
       return mpz_class(a * a);
     }},
    {"mul96_lo", PTX_MUL96_LO, 3, 6,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 3, 3) * value(o, 6, 3)) % kt::pow2(96));
     }},
    {"mul96_lo128", PTX_MUL96_LO128, 4, 6,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 4, 3) * value(o, 7, 3)) % kt::pow2(128));
     }},
    {"sub128", PTX_SUB128, 4, 8,
     [](const std::vector<uint32_t> &o) {
       mpz_class d = value(o, 4, 4) - value(o, 8, 4) + kt::pow2(128);
       return mpz_class(d % kt::pow2(128));
     }},
    {"mul96x64", PTX_MUL96X64, 5, 5,
     [](const std::vector<uint32_t> &o) { return mpz_class(value(o, 5, 3) * value(o, 8, 2)); }},
    {"neg96", PTX_NEG96, 3, 3,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((kt::pow2(96) - value(o, 3, 3)) % kt::pow2(96));
     }},
    {"mad96_u32", PTX_MAD96_U32, 3, 5,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 3, 3) + value(o, 6, 1) * value(o, 7, 1)) % kt::pow2(96));
     }},
    {"mul96_u32", PTX_MUL96_U32, 3, 4,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 3, 3) * value(o, 6, 1)) % kt::pow2(96));
     }},
    {"add128", PTX_ADD128, 4, 8,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 4, 4) + value(o, 8, 4)) % kt::pow2(128));
     }},
    {"sub192", PTX_SUB192, 6, 12,
     [](const std::vector<uint32_t> &o) {
       mpz_class d = value(o, 6, 6) - value(o, 12, 6) + kt::pow2(192);
       return mpz_class(d % kt::pow2(192));
     }},
    // The square of a < 2^80 in five words: the top input word below 2^16.
    {"sqr96_lo160", PTX_SQR96_LO160, 5, 3,
     [](const std::vector<uint32_t> &o) {
       const mpz_class a = value(o, 5, 3);
       return mpz_class(a * a);
     },
     7, 0xffffu},
    {"sqr95", PTX_SQR95, 6, 3,
     [](const std::vector<uint32_t> &o) {
       const mpz_class a = value(o, 6, 3);
       return mpz_class(a * a);
     },
     8, 0x7fffffffu},
    {"mul96_hi", PTX_MUL96_HI, 3, 6,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 3, 3) * value(o, 6, 3)) >> 96);
     }},
    {"mad96_lo", PTX_MAD96_LO, 3, 9,
     [](const std::vector<uint32_t> &o) {
       return mpz_class((value(o, 3, 3) * value(o, 6, 3) + value(o, 9, 3)) % kt::pow2(96));
     }},
    {"csub96", PTX_CSUB96, 3, 6,
     [](const std::vector<uint32_t> &o) {
       const mpz_class a = value(o, 3, 3), f = value(o, 6, 3);
       return mpz_class(a >= f ? mpz_class(a - f) : a);
     }},
};

uint32_t edge_word(std::mt19937_64 &rng) {
  switch (rng() % 6) {
  case 0:
    return 0xffffffffu;
  case 1:
    return 0u;
  case 2:
    return 0x80000000u;
  case 3:
    return 1u;
  default:
    return static_cast<uint32_t>(rng());
  }
}

TEST(PtxChains, MatchGmp) {
  std::mt19937_64 rng(kSeed);
  kt::ptx_machine m;
  for (const chain_case &c : kChains) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 10000; ++i) {
      std::vector<uint32_t> ops(c.n_out + c.n_in, 0xdeadbeefu);
      const bool edges = i % 2 == 0;
      for (size_t j = c.n_out; j < ops.size(); ++j)
        ops[j] = edges ? edge_word(rng) : static_cast<uint32_t>(rng());
      if (c.masked != 0) ops[c.masked] &= c.mask;
      const std::vector<uint32_t> in = ops;
      const std::string err = m.run(c.text, ops, c.n_out);
      ASSERT_EQ(err, "");
      const mpz_class want = c.want(in);
      const mpz_class got = value(ops, 0, c.n_out);
      if (got != want) {
        std::string args;
        for (size_t j = c.n_out; j < in.size(); ++j) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
          // GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
          // (-Wrestrict): silenced for this statement only.
          args += " " + std::to_string(in[j]);
#pragma GCC diagnostic pop
        }
        FAIL() << "seed " << kSeed << " inputs" << args << ": got " << kt::hex(got) << " want "
               << kt::hex(want);
      }
    }
  }
}

// The checks that make the test above meaningful: a text is rejected when its carry chain
// starts with a carry from outside, or when it touches operands against their constraints.
TEST(PtxChains, InterpreterRejectsBrokenStatements) {
  const struct {
    const char *text;
    size_t n_out;
    const char *error;
  } cases[] = {
      {"{\n\taddc.u32 %0, %1, %2;\n\t}", 1, "carry flag read before this statement set it"},
      {"{\n\tadd.cc.u32 %0, %0, %1;\n\t}", 1, "output %0 read"},
      {"{\n\tadd.u32 %1, %1, %1;\n\tmov.u32 %0, %1;\n\t}", 1, "input %1 written"},
      {"{\n\tadd.cc.u32 t0, %1, %1;\n\tmov.u32 %0, t0;\n\t}", 1, "undeclared register t0"},
      {"{\n\t.reg .u32 t0;\n\tadd.u32 t0, %1, %1;\n\t}", 1, "output %0 never written"},
  };
  kt::ptx_machine m;
  for (const auto &c : cases) {
    std::vector<uint32_t> ops = {0, 5, 7};
    EXPECT_EQ(m.run(c.text, ops, c.n_out), c.error) << c.text;
  }
}

} // namespace
