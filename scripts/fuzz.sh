#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs one of them for the
# given number of seconds (default 300):
#   scripts/fuzz.sh [seconds] [envelope_read|sdk_requests|checker_output|git_output|test_output|utility_json|mcp_messages]
# Further arguments go to libFuzzer (for example -runs=10000000); a later
# -max_len replaces the default below. Inputs are capped at 2 KiB: every
# parser here meets its cases well within that, and longer inputs only make
# each execution slower.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
seconds=${1:-300}
target=${2:-envelope_read}
# Builds share the machine: they take turns on the build lock.
lock=()
if command -v flock >/dev/null; then lock=(flock /tmp/devtools-build.lock); fi
CXX=clang++-14 "${lock[@]}" cmake -S . -B build-fuzz -DDEVTOOLS_FUZZ=ON -DDEVTOOLS_TESTS=OFF -DDEVTOOLS_BENCH=OFF >/dev/null
"${lock[@]}" cmake --build build-fuzz -j2 --target "${target}_fuzz"
mkdir -p "fuzz-corpus/$target"
python3 - "fuzz-corpus/$target" "$target" <<'PY'
import struct, sys, os

def write(seeds):
    for i, s in enumerate(seeds):
        with open(os.path.join(sys.argv[1], f'seed{i}'), 'wb') as f:
            f.write(s)
    sys.exit(0)

framed = sys.argv[2] == 'envelope_read'
if sys.argv[2] == 'checker_output':
    # First byte: 0 text lines, 1 go test -json, 2 Python compile output, 3 ESLint JSON, 4 Ruff JSON.
    seeds = [b'\0src/a.ts(3,7): error TS2322: Type x is not assignable\npkg/util.go:10: expected 1, got 2\napp.py:4:1: warning: import never used\n',
             b'\1# example.com/m\nbroken.go:3:23: cannot use "x"\n{"Action":"output","Output":"    a_test.go:7: bad\\n"}\n{"Action":"fail"}\n',
             b'\2  File "bad.py", line 1\n    def f(:\n          ^\nSyntaxError: invalid syntax\n',
             b'\3[{"filePath":"/w/a.js","messages":[{"ruleId":"no-undef","severity":2,"message":"m","line":2,"column":1,"endLine":2,"endColumn":5}]}]',
             b'\4[{"code":"F401","message":"m","filename":"a.py","location":{"row":1,"column":8},"end_location":{"row":1,"column":10}}]']
    write(seeds)
if sys.argv[2] == 'git_output':
    # First byte: 0 porcelain v2 status, 1 tab-separated log, 2 conflict list.
    seeds = [b'\0# branch.oid 1f2e3d\n# branch.head main\n# branch.ab +1 -0\n'
             b'1 .M N... 100644 100644 100644 aaa bbb src/a.go\n'
             b'2 R. N... 100644 100644 100644 aaa bbb R100 new name.go\told.go\n'
             b'u UU N... 100644 100644 100644 100644 a b c both.go\n? untracked \xe2\x80\x83file.txt\n! ignored\r\n',
             b'\1abc123\tA U Thor\ta@example.com\t2026-01-02T03:04:05+01:00\tFix\tthe tab\r\n'
             b'def456\tB\tb@example.com\t2026-01-01T00:00:00Z\t\nshort\tline\n',
             b'\2a.go\r\n\n  b c.go  \n\xc2\xa0d.go\n']
    write(seeds)
if sys.argv[2] == 'utility_json':
    # First byte: operation (0 format, 1 minify, 2 validate, 3 pretty, 4 MiniFy,
    # 5 an unknown one), plus 128 to go through the whole tool; then the input.
    doc = (b'{"b":[1,2.50,123456789012345678,12345678901234567890123,9007199254740993,1e400,-0,0.1,1.0,1e2,'
           b'0.10000000000000000001],"a":"\\ud800<>&\\u2028\\u00e9","c":{},"a":"dup","d":[[[]]]}')
    seeds = [bytes([0]) + doc, bytes([1]) + doc, bytes([2]) + b'[]', bytes([3]) + b'  {"x": null, "y": true}  ',
             bytes([1]) + b'"\xff\xfe\xed\xa0\x80"', bytes([128]) + b' \t1e2\n', bytes([129]) + doc,
             bytes([132]) + b'[1, 2, 3]', bytes([130]) + b'{"unterminated": ', bytes([5]) + b'{}']
    write(seeds)
if sys.argv[2] == 'mcp_messages':
    # First byte: the line limit (low six bits) and how unevenly the stream
    # is split; second: the output budget; then the client's stream. A call's
    # arguments script the plug-in: "result", "error", "hold", "perceive", "gone".
    stream = b'\n'.join([
        b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c"}}}',
        b'{"jsonrpc":"2.0","method":"notifications/initialized"}',
        b'{"jsonrpc":"2.0","id":"l","method":"tools/list","params":{}}',
        b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_utility","arguments":{"x":1}}}\r',
        b'{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"run_utility","arguments":{"error":"boom"}}}',
        b'{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"manage_job","arguments":{"hold":true}}}',
        b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4,"reason":"r"}}',
        b'{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"manage_job","_meta":{"progressToken":"t"},'
        b'"arguments":{"result":{"success":true,"output":"","data":{"job_id":"j","status":"running","progress":1,"total":3,'
        b'"then":[{"job_id":"j","status":"running","progress":2,"total":3},{"job_id":"j","status":"succeeded","log":"done"}]}}}}}',
        b'{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"run_utility","arguments":{"perceive":'
        b'{"message":{"text":"t","raw_data":{"summary":{"errors":1},"findings":[{"f":1}]}}}}}}',
        b'{"jsonrpc":"2.0","id":7,"method":"logging/setLevel","params":{"level":"debug"}}',
        b'{"jsonrpc":"2.0","id":8,"method":"ping"}',
        b'[1]', b'{"jsonrpc":"1.0","id":9}', b'{"jsonrpc":"2.0","id":10,"result":{}}', b'not json',
        b'{"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"run_utility","arguments":{"hold":true}}}',
        b'{"jsonrpc":"2.0","method":"tools/call","params":{"name":"run_utility","arguments":{"big":"' + b'a' * 600 + b'"}},"id":12}',
        b'   ', b''])
    # The revision with batches, and batches of every kind of member.
    batched = b'\n'.join([
        b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}',
        b'[{"jsonrpc":"2.0","id":2,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},"x",'
        b'{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"run_utility","arguments":{"hold":true}}},'
        b'{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"run_utility","arguments":{"x":1}}}]',
        b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}}',
        b'[]', b'[{"jsonrpc":"2.0","method":"notifications/initialized"}]',
        b'[{"jsonrpc":"2.0","id":9007199254740993,"method":"ping"},{"jsonrpc":"2.0","id":9007199254740993,"method":"ping"}]', b''])
    seeds = [bytes([0x3f, 8]) + stream, bytes([0x48, 255]) + stream, bytes([0xc1, 0]) + stream,
             bytes([0x3f, 64]) + batched,
             bytes([0x00, 4]) + b'{"id":"x","params":{"a":"' + b'b' * 200 + b'"},"method":"m"}\r\n \t\r\n']
    write(seeds)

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
write([struct.pack('>I', len(s)) + s + struct.pack('>I', len(s)) + s if framed else s + b'\n' + s for s in seeds])
PY
# Undefined behaviour ends the run like a crash. A smaller quarantine and
# shorter allocation stacks keep ASan's bookkeeping from dominating runs of
# millions of small inputs; reproducing a finding can drop these.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=5}
exec "./build-fuzz/bin/${target}_fuzz" -max_total_time="$seconds" -max_len=2048 -rss_limit_mb=4096 "${@:3}" "fuzz-corpus/$target"
