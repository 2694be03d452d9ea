# The per-kernel lines of scripts/ptxas-budget.sh from one `nvcc -Xptxas -v` log; exits 1 if a
# kernel has a stack frame, spills or local memory. Needs scripts/occupancy.awk before it and
# the variables arch, variant and gs_dynamic (the "_gs" kernels' dynamic shared bytes).
#
# ptxas prints, per function: "Compiling entry function '<mangled>' for 'sm_XX'",
# "N bytes stack frame, N bytes spill stores, N bytes spill loads" and
# "Used N registers, ... N bytes lmem ...".
/Compiling entry function/ { match($0, /'[^']*'/); fn = substr($0, RSTART + 1, RLENGTH - 2) }
/bytes stack frame/ {
  n = split($0, a, /[ ,:]+/)
  for (i = 1; i + 3 <= n; i++) {
    if (a[i + 1] == "bytes" && a[i + 2] == "stack") stack[fn] = a[i]
    if (a[i + 1] == "bytes" && a[i + 2] == "spill" && a[i + 3] == "stores") st[fn] = a[i]
    if (a[i + 1] == "bytes" && a[i + 2] == "spill" && a[i + 3] == "loads") ld[fn] = a[i]
  }
}
/Used [0-9]+ registers/ {
  match($0, /Used [0-9]+ registers/); regs[fn] = substr($0, RSTART + 5, RLENGTH - 15)
  lmem[fn] = 0; smem[fn] = 0
  if (match($0, /[0-9]+ bytes lmem/)) lmem[fn] = substr($0, RSTART, RLENGTH - 11)
  if (match($0, /[0-9]+ bytes smem/)) smem[fn] = substr($0, RSTART, RLENGTH - 11)
}
END {
  bad = 0
  for (f in regs) {
    name = f # Itanium mangling: _Z<length><name><parameters>
    if (match(f, /^_Z[0-9]+/)) name = substr(f, RLENGTH + 1, substr(f, 3, RLENGTH - 2) + 0)
    residency = ""
    if (occ_known(arch + 0)) {
      shared = smem[f] + (name ~ /_gs$/ ? gs_dynamic : 0)
      blocks = occ_blocks(arch + 0, regs[f], shared, 256)
      residency = sprintf("  %2d blocks of 256 (%3d%%)", blocks, occ_percent(arch + 0, blocks, 256))
    }
    printf "sm_%s %-5s %-22s %3d registers  smem %5d  stack %s  spill %s/%s  lmem %s%s\n", arch, variant, name, regs[f], smem[f] + 0, stack[f] + 0, st[f] + 0, ld[f] + 0, lmem[f] + 0, residency
    if (stack[f] + 0 > 0 || st[f] + 0 > 0 || ld[f] + 0 > 0 || lmem[f] + 0 > 0) bad = 1
  }
  exit bad
}
