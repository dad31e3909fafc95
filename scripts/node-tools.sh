#!/usr/bin/env bash
# Installs the pinned ESLint and TypeScript that the diagnostics tests run
# as real checkers, the pinned Prettier that the code action tests run as
# the JavaScript formatter, and the pinned MCP TypeScript SDK (with Ajv)
# whose client drives developer-tools-mcp in its end-to-end tests, into
# <dir>/node_modules, from the committed lock file.
# Does nothing when that lock file is already installed there.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: $0 <dir>}
src=tests/devtools/diagnostics/testdata/node-tools
mkdir -p "$dir"
if [[ -d $dir/node_modules ]] && cmp -s "$src/package-lock.json" "$dir/package-lock.json"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dir/"
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
