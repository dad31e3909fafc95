#!/usr/bin/env bash
# Builds and runs every benchmark in bench/; each prints its ratios against a
# baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2
for b in build/bin/*_bench; do
  echo "== $b"
  "$b" "$@"
done
