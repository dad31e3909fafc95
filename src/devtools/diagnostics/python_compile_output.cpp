// Rewrites Python compile tracebacks into file:line: message lines.
#include "devtools/diagnostics/python_compile_output.h"

#include <re2/re2.h>

#include <limits>
#include <optional>

#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {
namespace {

struct location {
  std::string file;
  std::string line;
};

}  // namespace

std::string pythonCompileOutput(std::string_view output) {
  static const RE2 fileLine(R"re(^\s*File "(.+)", line (\d+)(?:,.*)?$)re");
  static const RE2 errorLine(R"re(^\s*([A-Za-z_][A-Za-z0-9_.]*(?:Error|Warning)): (.*)$)re");
  std::string out;
  out.reserve(output.size() + 64);
  std::optional<location> pending;
  // The largest possible limit means that no line is too long to be read.
  forEachOutputLine(output, std::numeric_limits<std::size_t>::max(), [&](std::string_view line) {
    location found;
    std::string kind;
    std::string message;
    if (RE2::FullMatch(line, fileLine, &found.file, &found.line)) {
      // A later File line replaces the pending one, so the error is placed at the last position
      // named before it.
      pending = std::move(found);
    } else if (pending && RE2::FullMatch(line, errorLine, &kind, &message)) {
      out.append(pending->file).append(":").append(pending->line).append(": ");
      out.append(kind).append(": ").append(message).append("\n");
      // Without this, a second error line would be given the same position again; now it passes
      // unchanged.
      pending.reset();
      return;
    }
    out.append(line).append("\n");
  });
  return out;
}

}  // namespace devtools
