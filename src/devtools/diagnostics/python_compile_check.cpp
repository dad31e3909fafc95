// The compile script. A file is opened without following a link and
// without blocking, and read only when it is a regular file. An error that
// names no place in the file (null bytes, for one) is placed at its first
// line. Names that are not UTF-8 go out byte for byte.
#include "devtools/diagnostics/python_compile_check.h"

namespace devtools {
namespace {

constexpr const char* compileScript = R"py(import os, stat, sys, traceback
out = sys.stdout.buffer
status = 0
for path in sys.argv[1:]:
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
    except FileNotFoundError:
        continue
    except OSError as err:
        sys.stderr.buffer.write((path + ": " + err.strerror + "\n").encode(errors="surrogateescape"))
        status = 2
        continue
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            continue
        source = f.read()
    try:
        compile(source, path, "exec", dont_inherit=True)
    except Exception as err:
        block = "".join(traceback.format_exception_only(type(err), err))
        if not block.lstrip().startswith('File "'):
            block = '  File "%s", line 1\n' % path + block
        out.write(block.encode(errors="surrogateescape"))
        status = max(status, 1)
sys.exit(status)
)py";

}  // namespace

std::vector<std::string> pythonCompileArguments(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-I", "-B", "-c", compileScript};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

}  // namespace devtools
