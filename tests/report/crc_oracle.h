// Test oracle for the checkpoint CRC: the remainder of message(x) * x^32 divided by the
// generator polynomial x^32 + 04C11DB7 over GF(2), by carry-less long division with GMP.
// The register form (initial value 0, no reflection, no final inversion) computes exactly
// this remainder, by a different road.
#pragma once

#include <gmpxx.h>

#include <string>

namespace testoracle {

inline unsigned int crc_by_polynomial_division(const std::string &message) {
  mpz_class r = 0;
  for (unsigned char c : message)
    r = (r << 8) + c;
  r <<= 32;
  const mpz_class generator("104C11DB7", 16);
  while (r != 0 && mpz_sizeinbase(r.get_mpz_t(), 2) > 32) {
    const size_t shift = mpz_sizeinbase(r.get_mpz_t(), 2) - 33;
    r ^= generator << shift;
  }
  return static_cast<unsigned int>(r.get_ui());
}

} // namespace testoracle
