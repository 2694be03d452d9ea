#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a while and prints its figures.
# Usage: scripts/fuzz.sh <build-fuzz> <seconds> <target>...
# Each target starts from the committed seed corpus (tests/fuzz/corpus/<target>, read only)
# and from what earlier runs found (<build>/fuzz-corpus/<target>, where new inputs go). A
# crash or a hang (an input running longer than 10 s) stops that target and leaves the input
# in <build>/fuzz-artifacts/; the status is 1 if any target found one.
# FUZZ_RUNS=<n> runs a fixed number of inputs from a fixed seed (FUZZ_SEED, default 1) instead
# of a time: the same inputs on every machine, so a CI run fails for the code, never by chance.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/fuzz-artifacts"
# The targets write their files into a scratch directory of their own under TMPDIR: a
# memory file system when there is one, where the syncs of the writers cost nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
report=()
for t in "$@"; do
  bin="$build/tests/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "no fuzz target $bin (make fuzz-build)"; exit 2; }
  mkdir -p "$build/fuzz-corpus/$t"
  log="$build/fuzz-artifacts/$t.log"
  echo "=== fuzz $t"
  if [ -n "${FUZZ_RUNS:-}" ]; then
    budget=(-runs="$FUZZ_RUNS" -seed="${FUZZ_SEED:-1}")
  else
    budget=(-max_total_time="$seconds")
  fi
  "$bin" "${budget[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" "$build/fuzz-corpus/$t" \
    "$root/tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=0
  hangs=0
  if [ $rc -ne 0 ]; then
    if grep -q "ERROR: libFuzzer: timeout" "$log"; then hangs=1; else crashes=1; fi
    tail -40 "$log"
    status=1
  fi
  report+=("$(printf '%-14s %12s inputs  %d crashes  %d hangs  (%s)' "$t" "${runs:-?}" \
    "$crashes" "$hangs" "$(ls "$build/fuzz-corpus/$t" | wc -l) in its corpus")")
done
echo
if [ -n "${FUZZ_RUNS:-}" ]; then
  echo "=== fuzz figures ($FUZZ_RUNS inputs from seed ${FUZZ_SEED:-1} per target)"
else
  echo "=== fuzz figures ($seconds s per target)"
fi
printf '%s\n' "${report[@]}"
exit $status
