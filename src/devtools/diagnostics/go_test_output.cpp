// The go test -json reader. The stream is read twice: once for how each
// test and package ended (a test's last event comes after its output), then
// for the output of those that failed.
#include "devtools/diagnostics/go_test_output.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"
#include "devtools/diagnostics/source_lines.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

constexpr std::size_t goTestLineLimit = std::size_t{4} << 20;

std::string_view view(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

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
// case; "" when it is missing or not a string.
std::string eventText(const base::Json& event, const char* key) {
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
  if (value == nullptr || !value->is_string()) return "";
  return value->get<std::string>();
}

// One line of the stream: plain text, or an event decoded from it.
struct streamLine {
  std::string_view text;
  bool event = false;
  std::string action;
  std::string package;
  std::string test;  // "" for the package's own events
  std::string output;
};

streamLine readStreamLine(std::string_view line) {
  streamLine read;
  read.text = line;
  const std::size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || line[first] != '{') return read;
  base::Result<base::Json> event = decodeJsonText(line);
  if (!event.ok() || !event->is_object()) return read;
  read.event = true;
  read.action = eventText(*event, "Action");
  read.package = eventText(*event, "Package");
  read.test = eventText(*event, "Test");
  read.output = eventText(*event, "Output");
  return read;
}

using testKey = std::pair<std::string, std::string>;  // package, test ("" for the package)

// How each test and package ended: its last "pass", "fail" or "skip".
class outcomes {
 public:
  void note(const streamLine& line) {
    if (line.action == "pass" || line.action == "fail" || line.action == "skip") {
      last_[{line.package, line.test}] = line.action;
    }
  }

  // A test failed when it ended so, or never ended (the binary died or
  // timed out inside it) in a package that did not pass; a package failed
  // unless it passed or was skipped.
  bool failed(const std::string& package, const std::string& test) const {
    if (auto own = last_.find({package, test}); own != last_.end()) return own->second == "fail";
    const auto parent = last_.find({package, ""});
    return parent == last_.end() || parent->second == "fail";
  }

 private:
  std::map<testKey, std::string> last_;
};

// The directory of a package relative to the module root: "" for the
// module's own package, nothing for packages outside the module. Import
// paths are clean, so one that is not (or climbs out) is not followed.
std::optional<std::string> packageDir(const goModule& module, std::string_view package) {
  if (module.Path.empty() || !package.starts_with(module.Path)) return std::nullopt;
  if (package.size() == module.Path.size()) return std::string();
  if (package.size() == module.Path.size() + 1 || package[module.Path.size()] != '/') return std::nullopt;
  const std::string_view dir = package.substr(module.Path.size() + 1);
  if (base::cleanPath(dir) != dir || base::relativePathLeavesBase(dir)) return std::nullopt;
  return std::string(dir);
}

// The line forms the reader looks for, compiled once (Latin-1: any bytes).
struct goTestForms {
  // The file part of a line as the generic form reads it.
  RE2 leadingFile{R"(^\s*(.+?):\d+(?::\d+)?:)", RE2::Latin1};
  // A message of the testing package: four spaces, the file, its line.
  RE2 testMessage{R"(^    ([^\s:]+\.go):(\d+): )", RE2::Latin1};
  // The calls that print a message without failing the test, and those
  // that fail it.
  RE2 logCall{R"(\.\s*(?:Log|Logf|Skip|Skipf|SkipNow)\s*\()", RE2::Latin1};
  RE2 failCall{R"(\.\s*(?:Error|Errorf|Fatal|Fatalf|Fail|FailNow)\s*\()", RE2::Latin1};
  RE2 panic{R"(^panic: (.*?)(?: \[recovered\])?\n?$)", RE2::Latin1};
  // A frame's place in a stack trace: a tab, the absolute file, the line,
  // an optional program counter offset.
  RE2 frame{R"(^\t(/.+\.go):(\d+)(?: \+0x[0-9a-fA-F]+)?\n?$)", RE2::Latin1};
};

const goTestForms& forms() {
  static const goTestForms compiled;
  return compiled;
}

// Test output names its file relative to the package's directory, the line
// parser reads names against the module root: a leading file name that
// exists in the package's directory gets that directory in front. Any other
// text (build errors name files from the root) stays as it is.
std::string fromModuleRoot(std::string text, const goModule& module, std::string_view package) {
  const std::optional<std::string> dir = packageDir(module, package);
  if (!dir || dir->empty()) return text;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece g[2];
  if (!forms().leadingFile.Match(input, 0, input.size(), RE2::UNANCHORED, g, 2)) return text;
  const std::string_view file = view(g[1]);
  if (base::isAbsPath(file) || !fileExists(base::joinPath({module.Root, *dir, file}))) return text;
  const auto at = static_cast<std::size_t>(g[1].data() - text.data());
  return text.replace(at, file.size(), base::joinPath(*dir, file));
}

// What the reader remembers of one test's (or package's) output.
struct outputState {
  bool midLine = false;    // the last piece ended without a line feed
  bool keeping = true;     // whether that piece (or the message it continues) was kept
  bool inMessage = false;  // more deeply indented lines continue the last message
  std::optional<std::string> panic;  // a panic waiting for its frame in the module
};

class failureReader {
 public:
  failureReader(const goModule& module, const outcomes& ended) : module_(module), ended_(ended) {}

  void add(const streamLine& line) {
    if (!line.event || line.output.empty()) {
      plain_.append(line.text);
      plain_ += '\n';
      return;
    }
    if (!ended_.failed(line.package, line.test)) return;
    outputState& state = states_[{line.package, line.test}];
    std::string_view rest = line.output;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view piece = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
      rest.remove_prefix(piece.size());
      addPiece(state, line.package, piece);
    }
  }

  std::string take() && { return std::move(plain_); }

 private:
  void addPiece(outputState& state, const std::string& package, std::string_view piece) {
    const bool lineStart = !state.midLine;
    if (lineStart) state.keeping = startsKeptLine(state, package, piece);
    state.midLine = piece.back() != '\n';
    if (!state.keeping) return;
    plain_ += lineStart ? fromModuleRoot(std::string(piece), module_, package) : std::string(piece);
    if (lineStart && !state.midLine) locatePanic(state, piece);
  }

  // Whether the line that begins with this piece is kept.
  bool startsKeptLine(outputState& state, const std::string& package, std::string_view piece) {
    const re2::StringPiece input(piece.data(), piece.size());
    re2::StringPiece g[3];
    if (forms().testMessage.Match(input, 0, input.size(), RE2::ANCHOR_START, g, 3)) {
      state.inMessage = true;
      return !printedByLogCall(package, view(g[1]), view(g[2]));
    }
    if (state.inMessage && piece.starts_with("        ")) return state.keeping;
    state.inMessage = false;
    std::string text;
    if (!state.panic && RE2::FullMatch(input, forms().panic, &text)) state.panic = "panic: " + text;
    return true;
  }

  // A panic's place: its first stack frame in the module's own code.
  void locatePanic(outputState& state, std::string_view line) {
    if (!state.panic) return;
    std::string file;
    std::string number;
    if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()), forms().frame, &file, &number)) return;
    if (module_.Root.empty() || !base::pathWithin(module_.Root, file)) return;
    base::Result<std::string> relative = base::relPath(module_.Root, file);
    if (!relative.ok() || *relative == "vendor" || relative->starts_with("vendor/")) return;
    plain_ += file + ":" + number + ": " + *state.panic + "\n";
    state.panic.reset();
  }

  // Whether line `number` of the package's `file` prints through a logging
  // call rather than a failing one; no when the file cannot be read.
  bool printedByLogCall(const std::string& package, std::string_view file, std::string_view number) {
    const std::optional<std::string> dir = packageDir(module_, package);
    if (!dir) return false;
    int64_t lineNumber = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), lineNumber);
    if (ec != std::errc() || end != number.data() + number.size()) return false;
    const std::string path = base::isAbsPath(file) ? std::string(file) : base::joinPath({module_.Root, *dir, file});
    const std::optional<std::string_view> code = sources_.line(path, lineNumber);
    if (!code) return false;
    const re2::StringPiece input(code->data(), code->size());
    return RE2::PartialMatch(input, forms().logCall) && !RE2::PartialMatch(input, forms().failCall);
  }

  const goModule& module_;
  const outcomes& ended_;
  std::map<testKey, outputState> states_;
  sourceLines sources_;
  std::string plain_;
};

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
  std::vector<streamLine> lines;
  outcomes ended;
  forEachOutputLine(output, goTestLineLimit, [&](std::string_view line) {
    lines.push_back(readStreamLine(line));
    if (lines.back().event) ended.note(lines.back());
  });
  failureReader reader(module, ended);
  for (const streamLine& line : lines) reader.add(line);
  return std::move(reader).take();
}

}  // namespace devtools
