#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: for now the bus
# benchmark (write+read of envelopes through a pipe against plain JSON
# parse+dump of the same bodies).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target bus_bench
exec ./build/bin/bus_bench "$@"
