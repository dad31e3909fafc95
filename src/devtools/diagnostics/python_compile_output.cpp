// Rewrites Python compile tracebacks into file:line:column: message lines.
// Python quotes the offending line without its leading spaces and form
// feeds (tabs stay) and puts the caret under the quoted text, so the
// stripped indentation comes back from the file itself.
#include "devtools/diagnostics/python_compile_output.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"
#include "devtools/diagnostics/source_lines.h"

namespace devtools {
namespace {

// A traceback block waiting for its error line.
struct pendingBlock {
  std::string file;
  std::string line;  // as printed
  std::vector<std::string> text;  // the block's lines as printed, its "File" line first
};

// Characters (UTF-8 sequences) in the text.
int64_t characters(std::string_view text) {
  int64_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The column of the caret below the quoted line: the characters before it
// in the quoted text, plus the indentation that Python stripped when the
// file's line is that text once stripped; nothing without a caret.
std::optional<int64_t> caretColumn(const pendingBlock& block, std::string_view dir, sourceLines& sources) {
  static const RE2 quoted(R"(^    (.*)$)");
  static const RE2 caret(R"(^    ([^^]*)\^+\s*$)");
  if (block.text.size() != 3) return std::nullopt;
  std::string shown;
  std::string before;
  if (!RE2::FullMatch(block.text[1], quoted, &shown) || !RE2::FullMatch(block.text[2], caret, &before)) {
    return std::nullopt;
  }
  int64_t number = 0;
  const auto [end, ec] = std::from_chars(block.line.data(), block.line.data() + block.line.size(), number);
  int64_t indentation = 0;
  if (ec != std::errc()) number = 0;  // no such line: the caret counts alone
  const std::string path = base::isAbsPath(block.file) ? block.file : base::joinPath(dir, block.file);
  if (const std::optional<std::string_view> code = sources.line(path, number)) {
    const std::size_t stripped = std::min(code->find_first_not_of(" \f"), code->size());
    if (code->substr(stripped) == shown) indentation = static_cast<int64_t>(stripped);
  }
  return indentation + characters(before) + 1;
}

}  // namespace

std::string pythonCompileOutput(std::string_view output, std::string_view dir) {
  static const RE2 fileLine(R"re(^\s*File "(.+)", line (\d+)(?:,.*)?$)re");
  static const RE2 errorLine(R"re(^\s*([A-Za-z_][A-Za-z0-9_.]*(?:Error|Warning)): (.*)$)re");
  std::string out;
  out.reserve(output.size() + 64);
  std::optional<pendingBlock> pending;
  sourceLines sources;
  const auto keepPending = [&] {
    if (!pending) return;
    for (const std::string& line : pending->text) out.append(line).append("\n");
    pending.reset();
  };
  forEachOutputLine(output, std::numeric_limits<std::size_t>::max(), [&](std::string_view line) {
    pendingBlock found;
    std::string kind;
    std::string message;
    if (RE2::FullMatch(line, fileLine, &found.file, &found.line)) {
      keepPending();
      found.text.emplace_back(line);
      pending = std::move(found);
      return;
    }
    if (pending && RE2::FullMatch(line, errorLine, &kind, &message)) {
      out.append(pending->file).append(":").append(pending->line).append(":");
      if (const std::optional<int64_t> column = caretColumn(*pending, dir, sources)) {
        out.append(std::to_string(*column)).append(":");
      }
      out.append(" ").append(kind).append(": ").append(message).append("\n");
      pending.reset();
      return;
    }
    if (pending) {
      pending->text.emplace_back(line);
      return;
    }
    out.append(line).append("\n");
  });
  keepPending();
  return out;
}

}  // namespace devtools
