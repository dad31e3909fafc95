#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  g++ clang-14 libclang-rt-14-dev
  libsqlite3-dev libre2-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  golang-go golang-golang-x-tools ripgrep python3 python3-pytest python3-jsonschema
)

# Node.js with npm runs the project-local ESLint and TypeScript checkers in
# the tests; a Node.js that is already there (from any source) is kept.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
