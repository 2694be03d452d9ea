// The checkpoint checksum, bit by bit as a shift register: it runs over a line of about fifty
// bytes once per checkpoint, so a table would buy nothing.
#include "report/checkpoint.h"

#include <cstdint>

unsigned int checkpoint_crc(const char *data, size_t length) {
  const uint32_t polynomial = 0x04C11DB7u;
  uint32_t reg = 0;
  for (size_t i = 0; i < length; i++) {
    const unsigned int byte = static_cast<unsigned char>(data[i]);
    for (int bit = 7; bit >= 0; bit--) {
      const uint32_t in = (byte >> bit) & 1u;
      const uint32_t top = reg >> 31;
      reg <<= 1;
      if (top != in) reg ^= polynomial;
    }
  }
  return reg;
}
