#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs one of them for the
# given number of seconds (default 300):
#   scripts/fuzz.sh [seconds] [envelope_read|sdk_requests|checker_output]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
seconds=${1:-300}
target=${2:-envelope_read}
CXX=clang++-14 cmake -S . -B build-fuzz -DDEVTOOLS_FUZZ=ON -DDEVTOOLS_TESTS=OFF -DDEVTOOLS_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${target}_fuzz"
mkdir -p "fuzz-corpus/$target"
python3 - "fuzz-corpus/$target" "$target" <<'PY'
import struct, sys, os
framed = sys.argv[2] == 'envelope_read'
if sys.argv[2] == 'checker_output':
    # First byte: 0 text lines, 1 go test -json, 2 Python compile output, 3 ESLint JSON, 4 Ruff JSON.
    seeds = [b'\0src/a.ts(3,7): error TS2322: Type x is not assignable\npkg/util.go:10: expected 1, got 2\napp.py:4:1: warning: import never used\n',
             b'\1# example.com/m\nbroken.go:3:23: cannot use "x"\n{"Action":"output","Output":"    a_test.go:7: bad\\n"}\n{"Action":"fail"}\n',
             b'\2  File "bad.py", line 1\n    def f(:\n          ^\nSyntaxError: invalid syntax\n',
             b'\3[{"filePath":"/w/a.js","messages":[{"ruleId":"no-undef","severity":2,"message":"m","line":2,"column":1,"endLine":2,"endColumn":5}]}]',
             b'\4[{"code":"F401","message":"m","filename":"a.py","location":{"row":1,"column":8},"end_location":{"row":1,"column":10}}]']
    for i, s in enumerate(seeds):
        with open(os.path.join(sys.argv[1], f'seed{i}'), 'wb') as f:
            f.write(s)
    sys.exit(0)

seeds = [b'{"jsonrpc":"2.0","id":"1","kind":"REQUEST","method":"tool.execute","params":{"name":"x","arguments":{"a":[1,2.5,"s",null,true]}},"flags":{"urgent":true},"meta":{"plugin_id":"p","seq":3,"deadline":"2026-01-02T03:04:05.5Z","caps":["a"]}}',
         b'{"kind":"ERROR","id":"1","error":{"code":"INTERNAL","message":"m","retryable":false,"details":{"k":"\\u003c"}}}',
         b'{"kind":"EVENT","reply_to":"1","result":[{"a":{"b":[]}}]}',
         b'{"jsonrpc":"2.0","id":"2","kind":"REQUEST","method":"tool.execute","params":{"name":"echo","args":{"a":1}}}',
         b'{"jsonrpc":"2.0","id":"3","kind":"REQUEST","method":"lifecycle.load","params":{"config":{"k":"v"}}}',
         b'{"jsonrpc":"2.0","id":"4","kind":"REQUEST","method":"hook.execute","params":{"id":"h","event":{"name":"edit_file","time":"2026-01-01T00:00:00Z"}}}',
         b'{"jsonrpc":"2.0","id":"5","kind":"REQUEST","method":"lifecycle.config.update","params":{"new_config":{}}}',
         b'{"jsonrpc":"2.0","id":"5","kind":"CANCEL","reply_to":"5"}',
         b'{"jsonrpc":"2.0","kind":"EVENT","method":"event.deliver","params":{"subscription_id":"s","event":{"type":"t"}}}',
         b'{"jsonrpc":"2.0","id":"6","kind":"REQUEST","method":"lifecycle.unload"}']
for i, s in enumerate(seeds):
    with open(os.path.join(sys.argv[1], f'seed{i}'), 'wb') as f:
        f.write(struct.pack('>I', len(s)) + s + struct.pack('>I', len(s)) + s if framed else s + b'\n' + s)
PY
exec "./build-fuzz/bin/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 "fuzz-corpus/$target"
