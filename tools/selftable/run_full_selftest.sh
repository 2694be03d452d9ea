#!/bin/sh
# Runs the full self-test (-st) of a built kavrin binary over the whole table of known
# factors, in a scratch directory with the smallest grids (GridSize=0, which the host
# backend needs to stay quick), and prints its summary and the time it took. Exit status 0
# only when the run printed "selftest PASSED!".
#   tools/selftable/run_full_selftest.sh build/src/kavrin [SieveOnGPU value, default 0]
set -eu
binary=$(realpath "${1:?usage: run_full_selftest.sh <kavrin binary> [SieveOnGPU]}")
sieve_on_gpu=${2:-0}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'GridSize=0\nSieveOnGPU=%s\n' "$sieve_on_gpu" >"$dir/kavrin.ini"
start=$(date +%s)
status=0
(cd "$dir" && "$binary" -st >output.txt 2>&1) || status=$?
end=$(date +%s)
sed -n '/^Selftest statistics/,$p' "$dir/output.txt"
echo "exit status $status, $((end - start)) s"
grep -q '^selftest PASSED!' "$dir/output.txt"
