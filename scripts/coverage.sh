#!/usr/bin/env bash
# Line and branch coverage of the CPU-sieve class run by its tests: builds its pipeline test
# and the engine's unit tests (which hold the tuning of SievePrimes), 4620 classes, with GCC's
# --coverage, unoptimised, in a tree of its own, runs them, and prints per source file the
# lines run and the branches taken, with every line that was not run or has a branch never
# taken. Branches of exception paths (gcov's "throw") are not counted: the
# class run throws nothing of its own, and those of the calls it makes are the library's.
#   scripts/coverage.sh [build-dir] [jobs]      (default build-coverage, nproc)
# Fails when the build or the test fails; the figures themselves never fail it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-coverage}")
jobs=${2:-$(nproc)}
tests=(test_engine_cpu_sieve_pipeline test_engine)
sources=(src/engine/class_cpu_sieve.cpp src/engine/cpu_sieve_pipeline.cpp)
gcov=${GCOV:-gcov}

# Objects from the compiler cache would carry the source paths of the tree that made them.
export CCACHE_DISABLE=1
cmake -S . -B "$build" -DKAVRIN_BACKEND=host -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_C_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" --target "${tests[@]}" -j "$jobs"
objects="$build/src/engine/CMakeFiles/kavrin_engine_4620.dir"
# Counts of an earlier run would add up with this one's.
find "$objects" -name '*.gcda' -delete
for t in "${tests[@]}"; do
  (cd "$build/tests/engine" && "./$t" --gtest_brief=1)
done

# gcov finds the sources by the paths they were compiled with, relative to the directory
# they were compiled in, and writes its .gcov files there.
for src in "${sources[@]}"; do
  name=$(basename "$src")
  (cd "$build/src/engine" && "$gcov" --branch-probabilities --branch-counts \
    "$objects/$name.gcda" >/dev/null)
  # A .gcov line is "count: line: text" (count "-" for no code, "#####" for never run),
  # followed by its "branch n taken m [(fallthrough)|(throw)]" or "never executed" lines.
  awk -v file="$src" '
    /^ *[-#0-9=]+\*?: *[0-9]+:/ {
      split($0, part, ":")
      count = part[1]; gsub(/[ *]/, "", count)
      line = part[2] + 0
      text[line] = substr($0, index(substr($0, index($0, ":") + 1), ":") + index($0, ":") + 1)
      gsub(/^ +/, "", text[line])
      if (count == "-" || line == 0) { code = 0; next }
      code = 1; lines++
      if (count != "#####" && count != "=====") run++
      else missed[line] = missed[line] " not run"
      next
    }
    code && /^branch/ {
      if ($0 ~ /\(throw\)/) next
      branches++
      if ($0 ~ /taken [1-9]/) taken++
      else missed[line] = missed[line] " branch " $2 " never taken"
    }
    END {
      printf "%s: lines %d/%d (%.1f%%), branches %d/%d (%.1f%%)\n", file, run, lines,
             lines ? 100 * run / lines : 100, taken, branches,
             branches ? 100 * taken / branches : 100
      for (l in missed) printf "  line %d:%s: %s\n", l, missed[l], text[l] | "sort -k2,2n"
    }' "$build/src/engine/$name.gcov"
done
