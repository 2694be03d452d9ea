#!/usr/bin/env bash
# Checks that every C++ and CUDA source of the tree is formatted as .clang-format says
# (clang-format --dry-run -Werror): names each file that is not, and fails.
#   scripts/check-format.sh            every tracked source
#   scripts/check-format.sh FILE...    only these
# Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format not found (scripts/deps.sh clang-format installs it)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cu' '*.cuh')
fi
echo "check-format: $("$clang_format" --version), ${#files[@]} files"
if printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" --dry-run -Werror; then
  echo "check-format: ok"
else
  echo "check-format: FAILED: run clang-format -i on the files named above" >&2
  exit 1
fi
