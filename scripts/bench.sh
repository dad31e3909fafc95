#!/usr/bin/env bash
# Builds and runs the benchmarks in bench/, each printing its ratios against a
# baseline measured in the same run, then prints one table of every ratio
# with its target and whether it was met.
#   scripts/bench.sh                                 every benchmark
#   scripts/bench.sh bus sdk --benchmark_min_time=0.1
# Names (with or without "_bench") pick benchmarks; arguments starting with
# "-" go to each of them (benchmarks with a minimum time of their own keep
# it). The figures are gathered in the file DEVTOOLS_RATIO_TABLE names
# (emptied first), or in a temporary file. Exits 1 when a benchmark failed.
set -euo pipefail
cd "$(dirname "$0")/.."

names=()
options=()
for arg in "$@"; do
  case "$arg" in
    -*) options+=("$arg") ;;
    *)
      name=${arg##*/}
      names+=("${name%_bench}_bench")
      ;;
  esac
done
if ((${#names[@]} == 0)); then
  for src in bench/*_bench.cpp; do
    name=${src##*/}
    names+=("${name%.cpp}")
  done
fi
for name in "${names[@]}"; do
  if [[ ! -f bench/$name.cpp ]]; then
    echo "bench.sh: no benchmark $name in bench/" >&2
    exit 2
  fi
done

./scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target "${names[@]}"

if [[ -n ${DEVTOOLS_RATIO_TABLE:-} ]]; then
  : >"$DEVTOOLS_RATIO_TABLE"
else
  DEVTOOLS_RATIO_TABLE=$(mktemp "${TMPDIR:-/tmp}/devtools-ratios-XXXXXX")
  trap 'rm -f "$DEVTOOLS_RATIO_TABLE"' EXIT
fi
export DEVTOOLS_RATIO_TABLE

failed=()
for name in "${names[@]}"; do
  echo "== $name"
  status=0
  "build/bin/$name" "${options[@]}" || status=$?
  if ((status != 0)); then failed+=("$name (exit $status)"); fi
  echo
done

/usr/bin/python3 scripts/ratio_table.py "$DEVTOOLS_RATIO_TABLE"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
