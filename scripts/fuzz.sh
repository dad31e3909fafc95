#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs the envelope reader
# fuzzer for the given number of seconds (default 300).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
seconds=${1:-300}
CXX=clang++-14 cmake -S . -B build-fuzz -DDEVTOOLS_FUZZ=ON -DDEVTOOLS_TESTS=OFF -DDEVTOOLS_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target envelope_read_fuzz
mkdir -p fuzz-corpus/envelope_read
python3 - fuzz-corpus/envelope_read <<'PY'
import struct, sys, os
seeds = [b'{"jsonrpc":"2.0","id":"1","kind":"REQUEST","method":"tool.execute","params":{"name":"x","arguments":{"a":[1,2.5,"s",null,true]}},"flags":{"urgent":true},"meta":{"plugin_id":"p","seq":3,"deadline":"2026-01-02T03:04:05.5Z","caps":["a"]}}',
         b'{"kind":"ERROR","id":"1","error":{"code":"INTERNAL","message":"m","retryable":false,"details":{"k":"\\u003c"}}}',
         b'{"kind":"EVENT","reply_to":"1","result":[{"a":{"b":[]}}]}']
for i, s in enumerate(seeds):
    with open(os.path.join(sys.argv[1], f'seed{i}'), 'wb') as f:
        f.write(struct.pack('>I', len(s)) + s + struct.pack('>I', len(s)) + s)
PY
exec ./build-fuzz/bin/envelope_read_fuzz -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 fuzz-corpus/envelope_read
