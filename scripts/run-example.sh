#!/usr/bin/env bash
# Runs kavrin on the small built-in example in ./run: a fresh copy of examples/ (work file
# and settings), so that repeated runs start from the same state.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$root/run"
mkdir -p "$root/run"
cp "$root/examples/kavrin.ini" "$root/examples/worktodo.txt" "$root/run/"
cd "$root/run"
"$root/$build/src/kavrin"
echo
echo "results.txt:"
cat results.txt 2>/dev/null || echo "(none yet)"
