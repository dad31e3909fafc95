// Line readers for checker text output. The two line patterns run in
// Latin-1 mode: every byte is one character, so output that is not UTF-8
// still matches (as Go's regexp would match it, one U+FFFD per bad byte),
// and since every literal in the patterns is ASCII the groups of UTF-8 text
// come out exactly as in UTF-8 mode.
#include "devtools/diagnostics/checker_output.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "base/json.h"
#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

constexpr std::size_t genericLineLimit = std::size_t{1} << 20;
constexpr std::size_t goTestLineLimit = std::size_t{4} << 20;

const RE2& tscForm() {
  static const RE2 re(R"(^(.+?)\((\d+),(\d+)\):\s*(error|warning)\s*([^:]+):\s*(.*)$)", RE2::Latin1);
  return re;
}

const RE2& genericForm() {
  static const RE2 re(R"(^(.+?):(\d+)(?::(\d+))?:\s*(?:(error|warning|info)[^:]*:\s*)?(.*)$)", RE2::Latin1);
  return re;
}

// Decimal digits as a number; one that does not fit counts as 0.
int64_t readNumber(std::string_view digits) {
  int64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

int64_t nextColumn(int64_t column) {
  return column == std::numeric_limits<int64_t>::max() ? column : column + 1;
}

std::string_view view(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

// Go's strings.Trim(s, "\"").
std::string_view trimQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The string under `key` in a decoded event, the key matched as Go's
// decoder matches struct fields: exactly, else without regard to letter
// case; nullptr when it is missing or not a string.
const std::string* eventText(const base::Json& event, const char* key) {
  const base::Json* value = nullptr;
  if (auto exact = event.find(key); exact != event.end()) {
    value = &*exact;
  } else {
    for (auto it = event.begin(); it != event.end(); ++it) {
      if (asciiEqualFold(it.key(), key)) {
        value = &it.value();
        break;
      }
    }
  }
  if (value == nullptr || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

struct outputEvent {
  std::string Output;
  std::string Package;  // "" when the event names none
};

// The non-empty "Output" text of a go test -json event line, with the
// package the event belongs to.
std::optional<outputEvent> readOutputEvent(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || line[first] != '{') return std::nullopt;
  base::Result<base::Json> event = decodeJsonText(line);
  if (!event.ok() || !event->is_object()) return std::nullopt;
  const std::string* output = eventText(*event, "Output");
  if (output == nullptr || output->empty()) return std::nullopt;
  const std::string* package = eventText(*event, "Package");
  return outputEvent{*output, package ? *package : std::string()};
}

// The directory of a package below the module root, relative to it; nothing
// for the module's own package and for packages outside the module. Import
// paths are clean, so one that is not (or climbs out) is not followed.
std::optional<std::string> packageDir(const goModule& module, std::string_view package) {
  if (module.Path.empty() || package.size() <= module.Path.size() + 1) return std::nullopt;
  if (!package.starts_with(module.Path) || package[module.Path.size()] != '/') return std::nullopt;
  const std::string_view dir = package.substr(module.Path.size() + 1);
  if (base::cleanPath(dir) != dir || base::relativePathLeavesBase(dir)) return std::nullopt;
  return std::string(dir);
}

// The file part of a line as the generic form reads it.
const RE2& leadingFileForm() {
  static const RE2 re(R"(^\s*(.+?):\d+(?::\d+)?:)", RE2::Latin1);
  return re;
}

// Test output names its file relative to the package's directory, the line
// parser reads names against the module root: a leading file name that
// exists in the package's directory gets that directory in front. Any other
// text (build errors name files from the root) stays as it is.
std::string fromModuleRoot(std::string text, const goModule& module, std::string_view package) {
  const std::optional<std::string> dir = packageDir(module, package);
  if (!dir) return text;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece g[2];
  if (!leadingFileForm().Match(input, 0, input.size(), RE2::UNANCHORED, g, 2)) return text;
  const std::string_view file = view(g[1]);
  if (base::isAbsPath(file) || !fileExists(base::joinPath({module.Root, *dir, file}))) return text;
  const auto at = static_cast<std::size_t>(g[1].data() - text.data());
  return text.replace(at, file.size(), base::joinPath(*dir, file));
}

// The module path of a go.mod line "module <path> [// comment]", quotes
// dropped; "" for any other line.
std::string moduleLinePath(std::string_view line) {
  const std::string trimmed = base::trimSpace(line);
  std::string_view rest = trimmed;
  if (!rest.starts_with("module") || rest.size() == 6 || (rest[6] != ' ' && rest[6] != '\t')) return "";
  rest.remove_prefix(6);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  rest = rest.substr(0, rest.find_first_of(" \t"));
  if (rest.starts_with("//")) return "";
  if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '`') && rest.back() == rest.front()) {
    rest = rest.substr(1, rest.size() - 2);
  }
  return std::string(rest);
}

}  // namespace

std::string resolveReportedPath(std::string_view dir, std::string_view reported) {
  const std::string path = base::trimSpace(trimQuotes(reported));
  if (base::isAbsPath(path)) return path;
  return base::joinPath(dir, path);
}

std::vector<diagnostic> parseGenericDiagnostics(const workspaceState& workspace, std::string_view source,
                                                std::string_view output, const projectComponent& component) {
  const RE2& tsc = tscForm();
  const RE2& generic = genericForm();
  std::vector<diagnostic> found;
  forEachOutputLine(output, genericLineLimit, [&](std::string_view rawLine) {
    const std::string line = base::trimSpace(rawLine);
    if (line.empty() || line.front() == '{') return;
    const re2::StringPiece input(line.data(), line.size());

    re2::StringPiece g[7];
    if (tsc.Match(input, 0, input.size(), RE2::UNANCHORED, g, 7)) {
      const int64_t lineNumber = readNumber(view(g[2]));
      const int64_t column = readNumber(view(g[3]));
      found.push_back(newDiagnostic(workspace, source, normalizeSeverity(view(g[4])), base::trimSpace(view(g[5])),
                                    base::trimSpace(view(g[6])), resolveReportedPath(component.Root, view(g[1])),
                                    lineNumber, column, lineNumber, nextColumn(column)));
      return;
    }

    if (!generic.Match(input, 0, input.size(), RE2::UNANCHORED, g, 6)) return;
    const std::string file = base::trimSpace(view(g[1]));
    const std::string path = resolveReportedPath(component.Root, file);
    if (file.find(' ') != std::string::npos && !fileExists(path)) return;
    const int64_t lineNumber = readNumber(view(g[2]));
    int64_t column = g[3].empty() ? 0 : readNumber(view(g[3]));
    const std::string message = base::trimSpace(view(g[5]));
    if (message.empty()) return;
    std::string severity = normalizeSeverity(view(g[4]));
    if (g[4].empty() && lowerCaseText(message).find("warning") != std::string::npos) severity = "warning";
    if (column <= 0) column = 1;
    found.push_back(newDiagnostic(workspace, source, severity, "", message, path, lineNumber, column, lineNumber,
                                  nextColumn(column)));
  });
  return found;
}

goModule readGoModule(std::string_view root) {
  goModule module{std::string(root), ""};
  const std::optional<std::string> text = readProjectFile(base::joinPath(root, "go.mod"));
  if (!text) return module;
  forEachOutputLine(*text, std::numeric_limits<std::size_t>::max(), [&](std::string_view line) {
    if (module.Path.empty()) module.Path = moduleLinePath(line);
  });
  return module;
}

std::string goTestOutput(std::string_view output, const goModule& module) {
  std::string plain;
  plain.reserve(output.size());
  forEachOutputLine(output, goTestLineLimit, [&](std::string_view line) {
    if (std::optional<outputEvent> event = readOutputEvent(line)) {
      plain += fromModuleRoot(std::move(event->Output), module, event->Package);
    } else {
      plain.append(line);
      plain += '\n';
    }
  });
  return plain;
}

}  // namespace devtools
