// Test helper: executes the PTX text of one inline asm statement on the host, with the
// semantics of the PTX ISA for the few integer instructions our carry chains use (mul, mad,
// madc, add, addc, sub, subc, mov on .u32, with .lo/.hi/.cc, and slct.u32.s32). Operands
// %0.. are bound to an array: the first n_out are outputs ("=r", write-only), the rest inputs
// ("r", read-only).
// Besides the values it checks the rules a correct statement must keep: the carry flag is
// only read after an instruction of the same text has set it (nothing may rely on a carry
// from outside the statement), inputs are never written, outputs never read, every output is
// written, and every temporary is declared before use.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kt {

class ptx_machine {
public:
  // Runs `text` with operands ops (outputs first). Returns "" or a description of the first
  // violation; on success the outputs are in ops[0 .. n_out - 1].
  std::string run(const char *text, std::vector<uint32_t> &ops, size_t n_out) {
    ops_ = &ops;
    n_out_ = n_out;
    written_.assign(n_out, false);
    regs_.clear();
    cf_valid_ = false;
    error_.clear();
    std::string all(text);
    size_t start = 0;
    while (error_.empty()) {
      const size_t end = all.find(';', start);
      if (end == std::string::npos) break;
      statement(trim(all.substr(start, end - start)));
      start = end + 1;
    }
    if (error_.empty() && trim(all.substr(start)) != "}") error_ = "text does not end with '}'";
    for (size_t i = 0; error_.empty() && i < n_out; ++i)
      if (!written_[i]) error_ = "output %" + std::to_string(i) + " never written";
    return error_;
  }

private:
  static std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && (std::isspace(static_cast<unsigned char>(s[a])) || s[a] == '{'))
      ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
      --b;
    return s.substr(a, b - a);
  }

  uint32_t get(const std::string &t) {
    if (t.empty()) return fail("empty operand");
    if (t[0] == '%') {
      const size_t i = std::stoul(t.substr(1));
      if (i >= ops_->size()) return fail("operand " + t + " out of range");
      if (i < n_out_) return fail("output " + t + " read");
      return (*ops_)[i];
    }
    if (std::isdigit(static_cast<unsigned char>(t[0]))) return static_cast<uint32_t>(std::stoul(t));
    auto it = regs_.find(t);
    if (it == regs_.end()) return fail("undeclared register " + t);
    return it->second;
  }

  void set(const std::string &t, uint32_t v) {
    if (!t.empty() && t[0] == '%') {
      const size_t i = std::stoul(t.substr(1));
      if (i >= n_out_) {
        fail("input " + t + " written");
        return;
      }
      (*ops_)[i] = v;
      written_[i] = true;
      return;
    }
    auto it = regs_.find(t);
    if (it == regs_.end()) {
      fail("undeclared register " + t);
      return;
    }
    it->second = v;
  }

  uint32_t carry_in() {
    if (!cf_valid_) return fail("carry flag read before this statement set it");
    return cf_ ? 1u : 0u;
  }

  uint32_t fail(const std::string &what) {
    if (error_.empty()) error_ = what;
    return 0;
  }

  void statement(const std::string &s) {
    if (s.empty()) return;
    std::string op, rest;
    {
      std::istringstream in(s);
      in >> op;
      std::getline(in, rest);
    }
    std::vector<std::string> args;
    {
      std::istringstream in(rest);
      std::string a;
      while (std::getline(in, a, ','))
        args.push_back(trim(a));
    }
    if (op == ".reg") {
      // ".reg .u32 a, b, c": the first argument still carries the type.
      if (args.empty() || args[0].rfind(".u32 ", 0) != 0) {
        fail("unsupported declaration: " + s);
        return;
      }
      args[0] = trim(args[0].substr(5));
      for (const std::string &r : args)
        regs_[r] = 0xa5a5a5a5u; // an undefined value, not zero
      return;
    }
    if (op == "slct.u32.s32") {
      // d = c >= 0 ? a : b, c read as signed.
      if (args.size() != 4) {
        fail("wrong operand count: " + s);
        return;
      }
      const uint32_t a = get(args[1]), b = get(args[2]), c = get(args[3]);
      set(args[0], static_cast<int32_t>(c) >= 0 ? a : b);
      return;
    }
    std::vector<std::string> parts;
    {
      std::istringstream in(op);
      std::string p;
      while (std::getline(in, p, '.'))
        parts.push_back(p);
    }
    if (parts.size() < 2 || parts.back() != "u32") {
      fail("unsupported instruction: " + s);
      return;
    }
    const std::string base = parts[0];
    bool lo = false, hi = false, cc = false;
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
      if (parts[i] == "lo")
        lo = true;
      else if (parts[i] == "hi")
        hi = true;
      else if (parts[i] == "cc")
        cc = true;
      else {
        fail("unsupported modifier in " + s);
        return;
      }
    }
    const size_t want = base == "mov" ? 2 : (base == "mad" || base == "madc") ? 4 : 3;
    if (args.size() != want) {
      fail("wrong operand count: " + s);
      return;
    }
    const uint64_t a = get(args[1]);
    const uint64_t b = args.size() > 2 ? get(args[2]) : 0;
    uint64_t wide; // the value before truncation to 32 bits
    bool borrow = false;
    if (base == "mov") {
      if (lo || hi || cc) fail("bad mov: " + s);
      wide = a;
    } else if (base == "mul") {
      if (lo == hi || cc) fail("bad mul: " + s);
      wide = hi ? (a * b) >> 32 : (a * b) & 0xffffffffu;
    } else if (base == "mad" || base == "madc") {
      if (lo == hi) fail("bad mad: " + s);
      const uint64_t c = get(args[3]);
      const uint64_t p = hi ? (a * b) >> 32 : (a * b) & 0xffffffffu;
      wide = p + c + (base == "madc" ? carry_in() : 0u);
    } else if (base == "add" || base == "addc") {
      if (lo || hi) fail("bad add: " + s);
      wide = a + b + (base == "addc" ? carry_in() : 0u);
    } else if (base == "sub" || base == "subc") {
      if (lo || hi) fail("bad sub: " + s);
      const uint64_t sub = b + (base == "subc" ? carry_in() : 0u);
      borrow = a < sub;
      wide = (a - sub) & 0xffffffffu;
    } else {
      fail("unsupported instruction: " + s);
      return;
    }
    if (cc) {
      cf_ = base == "sub" || base == "subc" ? borrow : (wide >> 32) != 0;
      cf_valid_ = true;
    }
    set(args[0], static_cast<uint32_t>(wide));
  }

  std::vector<uint32_t> *ops_ = nullptr;
  size_t n_out_ = 0;
  std::vector<bool> written_;
  std::map<std::string, uint32_t> regs_;
  bool cf_ = false, cf_valid_ = false;
  std::string error_;
};

} // namespace kt
