// A kernel that computes wrongly is caught at start-up: kavrin-faulty is the program with
// barrett76_mul32's first reported factor off by one bit, and it must refuse to work.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <regex>
#include <string>

#include "support/oracle.h"
#include "support/process.h"

namespace {

TEST(FaultyKernel, StartUpSelfTestFailsAndTheProgramStops) {
  testsupport::temp_dir dir;
  dir.write("kavrin.ini", "GridSize=0\nSieveOnGPU=0\n");
  dir.write("worktodo.txt", "Factor=66362159,1,20\n");
  const auto r = testsupport::run_program(KAVRIN_FAULTY_BIN, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  // Short-list rows at bit levels 67 to 74 run barrett76_mul32: six wrong reports, each
  // caught by the host's own check of the value, which is the known factor less one.
  const std::regex failure("ERROR: the GPU reported (\\d+) as a factor of M(\\d+) in class "
                           "(\\d+), but it is none\n");
  int failures = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), failure), end; it != end; ++it) {
    const auto &m = *it;
    const mpz_class f = mpz_class(m[1].str()) + 1, p = mpz_class(m[2].str());
    EXPECT_TRUE(oracle::divides_mersenne(static_cast<uint32_t>(p.get_ui()), f)) << m[0];
    // kavrin-faulty has the 4620 classes of kavrin.
    EXPECT_EQ(mpz_class((f - 1) / (2 * p) % 4620), mpz_class(m[3].str())) << m[0];
    ++failures;
  }
  EXPECT_EQ(failures, 6) << r.out;
  const std::regex summary("Selftest statistics\n"
                           "  number of tests           55\n"
                           "  successfull tests         49\n"
                           "  wrong factor reported     6\n"
                           "\n"
                           "selftest FAILED!\n"
                           "  random selftest offset was: \\d+\n\n$");
  EXPECT_TRUE(std::regex_search(r.out, summary)) << r.out;
  EXPECT_EQ(r.out.find("got assignment"), std::string::npos);
  EXPECT_FALSE(dir.exists("results.txt"));
  EXPECT_EQ(dir.read("worktodo.txt"), "Factor=66362159,1,20\n");
}

} // namespace
