// Expansion of the progress template. The expanded text is printed whenever it grows past
// 200 characters and then collected afresh, so a template of any length is printed in pieces
// that join without a break; every piece is formatted to its full length, however large a
// figure grows.
#include "report/progress.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "params.h"

namespace {

// Template characters looked at; the template field holds at most 249.
constexpr size_t TEMPLATE_LIMIT = 250;

// Collected text is printed as soon as it is longer than this.
constexpr size_t PRINT_THRESHOLD = 200;

// Rates above 999.99 lose their second decimal; the limit is the single-precision 999.99.
constexpr double RATE_LIMIT = static_cast<double>(999.99f);

// printf into a string, whatever the length of the result.
__attribute__((format(printf, 1, 2))) std::string format(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, again);
  va_end(again);
  return s;
}

// strftime with an output limit: the empty text when the result would be longer.
std::string time_text(const std::tm &t, const char *pattern, size_t max_chars) {
  char buf[16];
  const size_t n = std::strftime(buf, max_chars + 1, pattern, &t);
  return std::string(buf, n);
}

class expander {
public:
  expander(const mystuff_t *m, const std::tm *now) : m_(m), fixed_now_(now) {}

  // The text of the placeholder "%<code>".
  std::string placeholder(char code) {
    const bool gpu_sieve = m_->cpu_wait_pct == CPU_WAIT_GPU_SIEVE;
    const int mode = m_->run_mode;
    switch (code) {
    case 'C':
      return format("%4d", m_->current_class);
    case 'c':
      return format("%3d", m_->classes_done);
    case 'p':
      return format("%5.1f", m_->classes_done * 100.0 / ACTIVE_CLASSES);
    case 'g':
      if (mode == RUN_MODE_SELFTEST_FULL) return "   n.a.";
      return format("%7.2f", m_->range_ghz_days * 86400000.0 /
                                 static_cast<double>(m_->class_time_ms * ACTIVE_CLASSES));
    case 't':
      return class_time();
    case 'e':
      return eta();
    case 'n':
      return candidates(gpu_sieve);
    case 'r':
      return rate(gpu_sieve);
    case 's':
      return format("%7d", gpu_sieve ? m_->gpu_sieve_primes - 1 : m_->sieve_primes);
    case 'w':
      return "(n.a.)";
    case 'W':
      // Negative means not measured (or the GPU sieve); NaN fails the test as well.
      if (m_->cpu_wait_pct >= 0.0f) return format("%6.2f", static_cast<double>(m_->cpu_wait_pct));
      return "  n.a.";
    case 'd':
      return time_text(clock(), "%b %d", 6);
    case 'T':
      return time_text(clock(), "%H:%M", 5);
    case 'U':
      return m_->v5_user_id;
    case 'H':
      return m_->computer_id;
    case 'M':
      return format("%-10u", m_->exponent);
    case 'l':
      return format("%2d", m_->bit_min);
    case 'u':
      return format("%2d", m_->stage_bit_max);
    case '%':
      return "%";
    default:
      return std::string{'%', code};
    }
  }

private:
  // Both "%d" and "%T" of one line show the same instant.
  const std::tm &clock() {
    if (!have_clock_) {
      if (fixed_now_) {
        clock_ = *fixed_now_;
      } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &clock_);
      }
      have_clock_ = true;
    }
    return clock_;
  }

  std::string class_time() const {
    const unsigned long long t = m_->class_time_ms;
    const double seconds = static_cast<double>(t) * 0.001;
    if (t < 100000) return format("%6.3f", seconds);
    if (t < 1000000) return format("%6.2f", seconds);
    if (t < 10000000) return format("%6.1f", seconds);
    return format("%6.0f", seconds);
  }

  std::string eta() const {
    // A class of a quarter second or less is too short to extrapolate from.
    if (m_->run_mode == RUN_MODE_SELFTEST_FULL || m_->class_time_ms <= 250) return "  n.a.";
    const uint64_t left = static_cast<uint64_t>(ACTIVE_CLASSES - m_->classes_done);
    const uint64_t s = (left * m_->class_time_ms + 500) / 1000;
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (s < 3600) return format("%2llum%02llus", u(s / 60), u(s % 60));
    if (s < 86400) return format("%2lluh%02llum", u(s / 3600), u((s / 60) % 60));
    return format("%2llud%02lluh", u(s / 86400), u((s / 3600) % 24));
  }

  std::string candidates(bool gpu_sieve) const {
    if (gpu_sieve) {
      const int block = m_->gpu_sieve_process_size;
      const double count = static_cast<double>(static_cast<int64_t>(m_->class_grids) * block);
      if (m_->class_grids < 1000000000 / block + 1) return format("%6.2fM", count * 1e-6);
      return format("%6.2fG", count * 1e-9);
    }
    const int64_t count = static_cast<int64_t>(m_->class_grids) * m_->threads_per_grid;
    if (count < 1000000000) return format("%6.2fM", static_cast<double>(count) * 1e-6);
    return format("%6.2fG", static_cast<double>(count) * 1e-9);
  }

  std::string rate(bool gpu_sieve) const {
    const double per_grid = gpu_sieve ? m_->gpu_sieve_process_size : m_->threads_per_grid;
    const double r = static_cast<double>(m_->class_grids) * per_grid /
                     (static_cast<double>(m_->class_time_ms) * 1000.0);
    return format(r > RATE_LIMIT ? "%6.1f" : "%6.2f", r);
  }

  const mystuff_t *m_;
  const std::tm *fixed_now_;
  std::tm clock_{};
  bool have_clock_ = false;
};

void print_text(const std::string &s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

} // namespace

void print_progress_line(mystuff_t *mystuff) {
  print_progress_line_at(mystuff, nullptr);
}

void print_progress_line_at(mystuff_t *mystuff, const std::tm *now) {
  const int mode = mystuff->run_mode;
  if (mode == RUN_MODE_SELFTEST_STARTUP) return;

  if (mystuff->header_countdown == 0) {
    std::printf("%s\n", mystuff->progress_header);
    mystuff->header_countdown = 20;
  }
  // Full mode repeats the header every 20 lines; compact mode shows it once per range.
  if (mystuff->print_mode == PRINT_MODE_FULL) mystuff->header_countdown--;

  expander x(mystuff, now);
  const char *tpl = mystuff->progress_format;
  std::string line;
  size_t i = 0;
  while (i < TEMPLATE_LIMIT && tpl[i] != '\0') {
    if (tpl[i] != '%') {
      line += tpl[i];
      i += 1;
    } else if (tpl[i + 1] == '\0') {
      line += '%';
      i += 1;
    } else {
      line += x.placeholder(tpl[i + 1]);
      i += 2;
    }
    if (line.size() > PRINT_THRESHOLD) {
      print_text(line);
      line.clear();
    }
  }

  if (mode == RUN_MODE_SELFTEST_FULL) {
    // In compact mode the driver ends the self-test's line after its class loop.
    if (mystuff->print_mode == PRINT_MODE_FULL) line += '\n';
  } else {
    line += mystuff->print_mode == PRINT_MODE_COMPACT ? '\r' : '\n';
  }
  print_text(line);
}
