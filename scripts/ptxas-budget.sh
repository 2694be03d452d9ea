#!/usr/bin/env bash
# Builds the device units (the factoring kernels and the GPU sieve kernels) with
# nvcc -Xptxas -v for each architecture and both class variants, prints registers and shared
# memory per kernel, and fails when any kernel has a stack frame, spills, or uses local memory.
#   scripts/ptxas-budget.sh [ARCHS]     ARCHS: "75;89" style list (default: every
#                                        architecture the toolkit supports)
# NVCC overrides the compiler (default: nvcc on PATH, else /usr/local/cuda/bin/nvcc).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
nvcc="${NVCC:-$(command -v nvcc || echo /usr/local/cuda/bin/nvcc)}"
if [[ ! -x "$nvcc" ]]; then
  echo "ptxas-budget: nvcc not found (set NVCC)" >&2
  exit 2
fi

archs="${1:-${CMAKE_CUDA_ARCHITECTURES:-}}"
if [[ -z "$archs" ]]; then
  archs="$("$nvcc" --list-gpu-arch | sed -n 's/^compute_\([0-9]*\)$/\1/p' | tr '\n' ';')"
fi

# Every device unit: the factoring kernels and the GPU sieve kernels.
units=("$root"/src/kernels/*.cu "$root"/src/gpusieve/*.cu)
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

status=0
IFS=';' read -r -a arch_list <<<"$archs"
for arch in "${arch_list[@]}"; do
  [[ -z "$arch" ]] && continue
  for variant in 4620 420; do
    defs=(-DKAVRIN_BACKEND_CUDA=1 -DKAVRIN_CLASSES="$variant")
    for unit in "${units[@]}"; do
      log="$tmp/${arch}_${variant}_$(basename "$unit").log"
      if ! "$nvcc" -std=c++20 -O3 -c -I "$root/src" "${defs[@]}" -Xptxas -v \
          --generate-code "arch=compute_${arch},code=sm_${arch}" \
          -o "$tmp/out.o" "$unit" >"$log" 2>&1; then
        cat "$log" >&2
        echo "ptxas-budget: $(basename "$unit") failed to build for sm_$arch" >&2
        exit 1
      fi
      # ptxas prints, per function: "Compiling entry function '<mangled>' for 'sm_XX'",
      # "N bytes stack frame, N bytes spill stores, N bytes spill loads" and
      # "Used N registers, ... N bytes lmem ...".
      awk -v arch="$arch" -v variant="$variant" '
        /Compiling entry function/ { match($0, /'"'"'[^'"'"']*'"'"'/); fn = substr($0, RSTART + 1, RLENGTH - 2) }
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
            printf "sm_%s %-5s %-22s %3d registers  smem %5d  stack %s  spill %s/%s  lmem %s\n", arch, variant, name, regs[f], smem[f] + 0, stack[f] + 0, st[f] + 0, ld[f] + 0, lmem[f] + 0
            if (stack[f] + 0 > 0 || st[f] + 0 > 0 || ld[f] + 0 > 0 || lmem[f] + 0 > 0) bad = 1
          }
          exit bad
        }' "$log" || status=1
    done
  done
done
if [[ $status -ne 0 ]]; then
  echo "ptxas-budget: FAILED: a kernel has a stack frame, spills or local memory" >&2
else
  echo "ptxas-budget: ok"
fi
exit $status
