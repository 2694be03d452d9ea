#!/usr/bin/env bash
# Cost report of the factoring kernels, from what can be measured without a GPU: ptxas's
# registers and the resulting resident blocks of 256 threads per multiprocessor, and the PTX
# instructions per squaring step, per candidate set-up and per candidate at two
# representative assignments. From those it prints an ESTIMATE of candidates per second and
# GHz-days per day on an RTX 2080 and an RTX 4090, next to figures those cards have reached.
#   scripts/kernel-cost.sh [ARCHS]     ARCHS: "75;86;89;120" style list (the default)
# NVCC overrides the compiler (default: nvcc on PATH, else /usr/local/cuda/bin/nvcc); JOBS
# the number of parallel compiles (default 2).
#
# How it counts: every kernel unit is compiled to PTX twice with the build's flags, once as
# built (registers: ptxas -v on that PTX) and once with -DKAVRIN_COST_MARKERS, which puts
# PTX comments around one candidate and each squaring step (KAVRIN_COST_MARK in
# arith/prim.h); scripts/ptx-cost.awk counts the instructions between them. Counts are
# PTX statements, static (both sides of a branch), without mov (register copies that ptxas
# mostly removes); the PTX of the architecture shown (sm_89) is used for the counts.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
nvcc="${NVCC:-$(command -v nvcc || echo /usr/local/cuda/bin/nvcc)}"
if [[ ! -x "$nvcc" ]]; then
  echo "kernel-cost: nvcc not found (set NVCC)" >&2
  exit 2
fi
ptxas="$(dirname "$nvcc")/ptxas"
archs="${1:-75;86;89;120}"
jobs="${JOBS:-2}"
count_arch=89
[[ ";$archs;" == *";$count_arch;"* ]] || count_arch="${archs##*;}"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The flags of the cuda build (CMake Release) for the 4620-class deliverable.
flags=(-std=c++20 -O3 -DNDEBUG -I "$root/src" -DKAVRIN_BACKEND_CUDA=1 -DKAVRIN_CLASSES=4620)
units=()
for u in "$root"/src/kernels/*.cu; do units+=("$(basename "$u" .cu)"); done

compile() { # arch unit: the PTX as built and its registers; the marked PTX of count_arch
  local arch=$1 unit=$2 src="$root/src/kernels/$2.cu" out="$tmp/$1_$2"
  "$nvcc" "${flags[@]}" -arch="compute_$arch" -ptx -o "$out.ptx" "$src" &&
    "$ptxas" -arch="sm_$arch" -v -o /dev/null "$out.ptx" >"$out.ptxas" 2>&1 || return 1
  if [[ "$arch" == "$count_arch" ]]; then
    "$nvcc" "${flags[@]}" -DKAVRIN_COST_MARKERS=1 -arch="compute_$arch" -ptx -o "$out.mark.ptx" \
      "$src"
  fi
}

IFS=';' read -r -a arch_list <<<"$archs"
running=0
for arch in "${arch_list[@]}"; do
  [[ -z "$arch" ]] && continue
  for unit in "${units[@]}"; do
    compile "$arch" "$unit" >"$tmp/${arch}_${unit}.err" 2>&1 &
    running=$((running + 1))
    if ((running >= jobs)); then
      wait -n || { cat "$tmp"/*.err >&2; echo "kernel-cost: a compile failed" >&2; exit 1; }
      running=$((running - 1))
    fi
  done
done
while ((running > 0)); do
  wait -n || { cat "$tmp"/*.err >&2; echo "kernel-cost: a compile failed" >&2; exit 1; }
  running=$((running - 1))
done

# Registers, shared memory, stack and spills per kernel and architecture.
for arch in "${arch_list[@]}"; do
  [[ -z "$arch" ]] && continue
  for unit in "${units[@]}"; do
    awk -v arch="$arch" '
      /Compiling entry function/ { match($0, /'"'"'[^'"'"']*'"'"'/); fn = substr($0, RSTART + 1, RLENGTH - 2)
        if (match(fn, /^_Z[0-9]+/)) fn = substr(fn, RLENGTH + 1, substr(fn, 3, RLENGTH - 2) + 0) }
      /bytes stack frame/ { split($0, a, /[ ,:]+/); bad[fn] = 0
        for (i = 1; i + 1 <= length(a); i++) if (a[i + 1] == "bytes" && a[i] + 0 > 0) bad[fn] = 1 }
      /Used [0-9]+ registers/ { match($0, /Used [0-9]+ registers/); r = substr($0, RSTART + 5, RLENGTH - 15)
        s = 0; if (match($0, /[0-9]+ bytes smem/)) s = substr($0, RSTART, RLENGTH - 11)
        l = 0; if (match($0, /[0-9]+ bytes lmem/)) l = substr($0, RSTART, RLENGTH - 11)
        print "regs", arch, fn, r, s, (bad[fn] || l > 0) ? "SPILL" : "ok" }' "$tmp/${arch}_${unit}.ptxas"
    if [[ "$arch" == "$count_arch" ]]; then
      awk -f "$root/scripts/ptx-cost.awk" "$tmp/${arch}_${unit}.mark.ptx" | sed "s/^/cost $arch /"
      awk -f "$root/scripts/ptx-cost.awk" "$tmp/${arch}_${unit}.ptx" | sed "s/^/plain $arch /"
    fi
  done
done >"$tmp/data"

awk -v archs="$archs" -v count_arch="$count_arch" -f "$root/scripts/occupancy.awk" \
  -f "$root/scripts/kernel-cost-report.awk" "$tmp/data"
