#!/usr/bin/env bash
# Checks that the cuda deliverables run on a machine with nothing but the NVIDIA driver and a
# C library: no dynamic CUDA runtime, C++ runtime or GCC support library among the libraries
# they need. Prints what they do need and the newest glibc symbol version they use, which is
# the oldest glibc they run on.
#   scripts/check-cuda-binaries.sh [BUILD_DIR]     (default build-cuda)
set -euo pipefail

dir="${1:-build-cuda}"
status=0
for bin in "$dir/src/kavrin" "$dir/src/kavrin-lessclasses"; do
  if [[ ! -x "$bin" ]]; then
    echo "check-cuda-binaries: $bin not built" >&2
    exit 2
  fi
  needed="$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
  glibc="$(objdump -T "$bin" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -u -V | tail -1)"
  echo "$(basename "$bin"): needs ${needed:-nothing}; newest glibc symbol ${glibc:-none}"
  if grep -Eq 'libcudart|libstdc\+\+|libgcc_s' <<<"$needed"; then
    echo "check-cuda-binaries: $(basename "$bin") needs a runtime library that must be linked in" >&2
    status=1
  fi
done
exit $status
