#!/usr/bin/env bash
# Builds the device units (the factoring kernels and the GPU sieve kernels) with
# nvcc -Xptxas -v for each architecture and both class variants, prints registers and shared
# memory per kernel, and fails when any kernel has a stack frame, spills, or uses local memory.
# For the architectures whose limits scripts/occupancy.awk knows (75, 86, 89, 120) it also
# prints the resident blocks of 256 threads per multiprocessor and the occupancy, from the
# registers and the shared memory at the default settings: static data plus, for the "_gs"
# kernels, the dynamic survivor list of GPUSieveProcessSize=16 and GPUSievePrimes=82486
# (14417 bytes).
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
      awk -v arch="$arch" -v variant="$variant" -v gs_dynamic=14417 \
        -f "$root/scripts/occupancy.awk" -f "$root/scripts/ptxas-budget.awk" "$log" || status=1
    done
  done
done
if [[ $status -ne 0 ]]; then
  echo "ptxas-budget: FAILED: a kernel has a stack frame, spills or local memory" >&2
else
  echo "ptxas-budget: ok"
fi
exit $status
