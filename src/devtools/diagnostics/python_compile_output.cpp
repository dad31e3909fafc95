// Rewrites Python compile tracebacks into file:line: message lines.
#include "devtools/diagnostics/python_compile_output.h"

#include <re2/re2.h>

#include <optional>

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
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    location found;
    std::string kind;
    std::string message;
    if (RE2::FullMatch(line, fileLine, &found.file, &found.line)) {
      pending = std::move(found);
    } else if (pending && RE2::FullMatch(line, errorLine, &kind, &message)) {
      out.append(pending->file).append(":").append(pending->line).append(": ");
      out.append(kind).append(": ").append(message).append("\n");
      pending.reset();
      continue;
    }
    out.append(line).append("\n");
  }
  return out;
}

}  // namespace devtools
