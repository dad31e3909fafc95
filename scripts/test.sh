#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh          plain build in build/
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan     ThreadSanitizer in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

variant=${1:-plain}
case "$variant" in
  plain) dir=build; flags=() ;;
  asan) dir=build-asan; flags=(-DDEVTOOLS_ASAN=ON -DDEVTOOLS_BENCH=OFF) ;;
  tsan) dir=build-tsan; flags=(-DDEVTOOLS_TSAN=ON -DDEVTOOLS_BENCH=OFF) ;;
  *) echo "usage: $0 [plain|asan|tsan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j2
./scripts/node-tools.sh "$dir/node-tools"
if [[ $variant == tsan ]]; then
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
fi
if [[ $variant == asan ]]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"
fi
ctest --test-dir "$dir" --output-on-failure -j2
