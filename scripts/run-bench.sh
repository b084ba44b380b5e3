#!/usr/bin/env bash
# Runs every benchmark binary of a build.
set -euo pipefail
BUILD=${1:-build/release}
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
