// The GPU sieve through the built program: with SieveOnGPU=1 the factors of a range are
// exactly those of a GMP brute-force search, and an exponent below the GPU sieve's minimum is
// refused with the three-line message and status 1.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/oracle.h"
#include "support/process.h"

namespace {

const std::string kIni = "SieveOnGPU=1\nGridSize=0\nGPUSieveSize=4\nGPUSieveProcessSize=8\n"
                         "StopAfterFactor=0\nCheckpoints=0\n";

TEST(GpuSieveBinary, FactorsOfARangeMatchBruteForce) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", kIni + "GPUSievePrimes=310\n");
  const auto r = testsupport::run_program(KAVRIN_BIN, {"-tf", "100043", "17", "30"}, dir.path());
  ASSERT_NE(r.out.find("GPUSievePrimes (adjusted)"), std::string::npos) << r.out;
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  GPUsieve minimum exponent 2054\n"), std::string::npos);
  EXPECT_NE(r.out.find("Using GPU kernel \"75bit_mul32_gs\""), std::string::npos) << r.out;

  // Factor lines of the results file, those inside the range.
  std::set<std::string> found;
  std::istringstream in(dir.read("results.txt"));
  const std::string head = "M100043 has a factor: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(head, 0) != 0) continue;
    const std::string f = line.substr(head.size(), line.find(' ', head.size()) - head.size());
    if (f.size() < 10 || (f.size() == 10 && f < "1073741824")) found.insert(f);
  }
  const auto expect = oracle::decimal_texts(oracle::factors_between(100043, 17, 30));
  EXPECT_EQ(expect.size(), 3u); // 200087, 9604129, 47420383
  EXPECT_EQ(found, std::set<std::string>(expect.begin(), expect.end()));
}

TEST(GpuSieveBinary, ExponentBelowTheMinimumIsRefused) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", kIni); // the default 82486 primes: minimum exponent 1055144
  const auto r = testsupport::run_program(KAVRIN_BIN, {"-tf", "100043", "17", "30"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR: GPU sieve requested but current settings don't allow exponents "
                       "below\n       1055144. You can decrease the value of GPUSievePrimes in "
                       "kavrin.ini \n       lower this limit.\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(dir.exists("results.txt"));
}

} // namespace
