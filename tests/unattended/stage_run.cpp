// Gated stage runs of large assignments.
#include "unattended/stage_run.h"

namespace unattended {

// GCC 12 at -O3 warns falsely of an overlapping memcpy in "literal" + std::string
// (-Wrestrict): silenced for this statement only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string checkpoint_file(unsigned int exponent) {
  return "M" + std::to_string(exponent) + ".ckp";
}
#pragma GCC diagnostic pop

void write_finished_checkpoint(const testsupport::temp_dir &dir, const build &b,
                               unsigned int exponent, int bit_min, int bit_max, int factors) {
  dir.write(checkpoint_file(exponent),
            checkpoint_text(exponent, bit_min, bit_max, b.classes, b.classes - 1, factors));
}

stage_result run_gated_stage(const build &b, const testsupport::temp_dir &dir,
                             unsigned int exponent) {
  return run_gated_stage(b, dir, exponent, true, [] {});
}

} // namespace unattended
