// Decimal conversion by repeated long division of the six-word value by 10, from the top
// word down; each step yields the next digit, least significant first.
#include "report/decimal.h"

#include <cstdint>

void to_decimal_192(const unsigned int words[6], char *out) {
  uint32_t w[6];
  for (int i = 0; i < 6; i++)
    w[i] = words[i];

  char digits[DECIMAL_192_SIZE];
  int n = 0;
  auto nonzero = [&w] { return (w[0] | w[1] | w[2] | w[3] | w[4] | w[5]) != 0; };
  while (nonzero() && n < DECIMAL_192_SIZE - 1) {
    // remainder < 10, so remainder * 2^32 + word < 10 * 2^32 fits in 64 bits.
    uint64_t remainder = 0;
    for (int i = 5; i >= 0; i--) {
      const uint64_t part = (remainder << 32) + w[i];
      w[i] = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits[n++] = static_cast<char>('0' + remainder);
  }

  if (n == 0) {
    out[0] = '0';
    out[1] = '\0';
    return;
  }
  for (int i = 0; i < n; i++)
    out[i] = digits[n - 1 - i];
  out[n] = '\0';
}

void to_decimal_int96(int96 value, char *out) {
  const unsigned int words[6] = {value.w0, value.w1, value.w2, 0, 0, 0};
  to_decimal_192(words, out);
}

void to_decimal_int72(int72 value, char *out) {
  // Limb 1 straddles words 0 and 1, limb 2 words 1 and 2; the shifts drop what belongs to
  // the next word up (32-bit arithmetic).
  const unsigned int words[6] = {
      value.w0 + (value.w1 << 24), (value.w1 >> 8) + (value.w2 << 16), value.w2 >> 16, 0, 0, 0};
  to_decimal_192(words, out);
}
