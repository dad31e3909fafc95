#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the developer
# tools application under the host program. Options are passed to
# vexlin-host (see `build/bin/vexlin-host --help`); without any, it lists the
# tools and the jobs. State goes to $DEVTOOLS_DATA_DIR (default
# .devtools-data in this folder).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target developer-tools vexlin-host
data_dir=${DEVTOOLS_DATA_DIR:-$PWD/.devtools-data}
if (($# == 0)); then
  set -- --list-tools --call 'manage_job={"action":"list"}'
fi
exec ./build/bin/vexlin-host --data-dir "$data_dir" "$@" -- ./build/bin/developer-tools
