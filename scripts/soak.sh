#!/usr/bin/env bash
# The long crash test: <kills> SIGKILLs in all, shared by <jobs> crash tests running side by
# side (each with its own scratch directories and seed), with an assignment client taking
# the locks beside each (KAVRIN_CRASH_CLIENT=1). Half of each round's work comes through
# worktodo.add, so kills also fall in its merges. Not in CI.
# Usage: scripts/soak.sh <build> <kills> <jobs>     (make soak)
set -uo pipefail
build=$(cd "$1" && pwd)
kills=$2
jobs=$3
per=$(((kills + jobs - 1) / jobs))
bin="$build/tests/unattended/test_unattended"
[ -x "$bin" ] || { echo "no $bin (make build)"; exit 2; }
mkdir -p "$build/soak"
echo "soak: $jobs crash tests of $per kills each"
started=$(date +%s)
pids=()
for i in $(seq 1 "$jobs"); do
  KAVRIN_CRASH_KILLS=$per KAVRIN_CRASH_CLIENT=1 KAVRIN_CRASH_SEED=$((started + i)) \
    "$bin" --gtest_filter='CrashSafety.*' >"$build/soak/$i.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "soak: crash test $((i + 1)) FAILED, see $build/soak/$((i + 1)).log"; status=1; }
done
total=0
merges=0
for i in $(seq 1 "$jobs"); do
  n=$(sed -n 's/^crash test: \([0-9]*\) kills survived in all$/\1/p' "$build/soak/$i.log")
  total=$((total + ${n:-0}))
  m=$(sed -n 's/^crash test: \([0-9]*\) work additions merged in all$/\1/p' "$build/soak/$i.log")
  merges=$((merges + ${m:-0}))
  grep -h "^crash test, round" "$build/soak/$i.log" | sed "s/^/  [$i] /"
done
echo "soak: $total kills survived in $(($(date +%s) - started)) s ($jobs crash tests side by side);" \
  "$merges work additions merged"
exit $status
