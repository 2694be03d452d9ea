# Resident thread blocks per multiprocessor, the arithmetic of CUDA's occupancy rules, for the
# architectures kavrin is built for. Shared by the scripts that print register budgets and
# kernel costs: include it with `awk -f scripts/occupancy.awk -f your.awk`.
#
# Per compute capability (CUDA C++ Programming Guide, "Technical Specifications per Compute
# Capability" and the occupancy rules of its "Hardware Implementation" chapter):
#   cc    threads/SM  blocks/SM  registers/SM  shared/SM  reserved shared/block
#   7.5   1024        16         65536         64 KiB     0
#   8.6   1536        16         65536         100 KiB    1 KiB
#   8.9   1536        24         65536         100 KiB    1 KiB
#   12.0  1536        32         65536         100 KiB    1 KiB
# Registers are allocated per warp in units of 256 from each of the four sub-partitions'
# 16384; shared memory per block is rounded up to 128 bytes (256 on 7.5).

function occ_known(arch) {
  return arch == 75 || arch == 86 || arch == 89 || arch == 120
}

function occ_threads_per_sm(arch) {
  return arch == 75 ? 1024 : 1536
}

function occ_blocks_limit(arch) {
  if (arch == 75 || arch == 86) return 16
  if (arch == 89) return 24
  return 32
}

function occ_shared_per_sm(arch) {
  return arch == 75 ? 65536 : 102400
}

function occ_shared_reserved(arch) {
  return arch == 75 ? 0 : 1024
}

function occ_floor(x) {
  return x - x % 1
}

function occ_roundup(x, unit) {
  return occ_floor((x + unit - 1) / unit) * unit
}

# Blocks of `threads` threads that fit on one multiprocessor with `regs` registers per thread
# and `smem` bytes of shared memory per block (static + dynamic; the reserve is added here).
function occ_blocks(arch, regs, smem, threads,    warps, per_warp, by_regs, by_threads, by_smem, b) {
  warps = occ_floor((threads + 31) / 32)
  per_warp = occ_roundup(regs * 32, 256)
  by_regs = per_warp > 0 ? occ_floor(occ_floor(16384 / per_warp) * 4 / warps) : occ_blocks_limit(arch)
  by_threads = occ_floor(occ_threads_per_sm(arch) / threads)
  smem = occ_roundup(smem + occ_shared_reserved(arch), arch == 75 ? 256 : 128)
  by_smem = smem > 0 ? occ_floor(occ_shared_per_sm(arch) / smem) : occ_blocks_limit(arch)
  b = occ_blocks_limit(arch)
  if (by_regs < b) b = by_regs
  if (by_threads < b) b = by_threads
  if (by_smem < b) b = by_smem
  return b
}

# Occupancy in percent: resident threads over the multiprocessor's maximum.
function occ_percent(arch, blocks, threads) {
  return 100 * blocks * threads / occ_threads_per_sm(arch)
}
