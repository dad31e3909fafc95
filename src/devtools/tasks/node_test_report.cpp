// Reading node's test runner: its TAP reporter (the default when standard
// output is not a terminal) with the YAML block under each "not ok", and
// its spec reporter's summary and list of failing tests.
#include <utility>

#include "devtools/tasks/test_output_readers.h"

namespace devtools {
namespace {

constexpr size_t maxDepth = 64;
constexpr size_t maxBlockLines = 400;

// How a summary word adds to the counts ("# pass 2" or "ℹ pass 2").
constexpr summaryWord countWords[] = {{"pass", &testReport::passed},   {"fail", &testReport::failed},
                                    {"cancelled", &testReport::failed}, {"skipped", &testReport::skipped},
                                    {"todo", &testReport::skipped}};
constexpr std::string_view summaryPrefixes[] = {"# ", "ℹ "};

size_t indentOf(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// The path and line of a stack frame ("Fn (/abs/file.js:5:34)" or a bare
// "/abs/file.js:5:34", perhaps after "at ").
std::optional<fileLine> frameAt(std::string_view frame) {
  frame = trimBlanks(frame);
  if (frame.starts_with("at ")) frame.remove_prefix(3);
  if (frame.ends_with(")")) {
    const size_t open = frame.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    frame = frame.substr(open + 1, frame.size() - open - 2);
  }
  return trailingFileLine(frame);
}

// A YAML scalar as node writes one: single-quoted ('' for a quote),
// double-quoted, or plain.
std::string scalar(std::string_view value) {
  value = trimBlanks(value);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    std::string text;
    value = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < value.size(); i++) {
      text.push_back(value[i]);
      if (value[i] == '\'' && i + 1 < value.size() && value[i + 1] == '\'') i++;
    }
    return text;
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

std::string joinedLines(const std::vector<std::string>& lines) {
  size_t end = lines.size();
  while (end > 0 && trimBlanks(lines[end - 1]).empty()) end--;
  std::string text;
  for (size_t i = 0; i < end && text.size() < maxFailureMessageBytes; i++) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

struct failing {
  std::string name{};
  bool aggregate = false;  // a suite, or failed only through its tests
  std::string location{};  // the "location" value
  std::vector<std::string> error{};
  std::vector<std::string> stack{};
};

class nodeReading {
 public:
  explicit nodeReading(const testOutput& output) : place_(output.place) {}

  void line(std::string_view text) {
    if (summaryLine(text)) return;
    if (trimBlanks(text) == "✖ failing tests:") {
      endEntry();
      specFailures_ = true;
      return;
    }
    if (specFailures_) return specLine(text);
    if (entry_ && blockIndent_) return blockLine(text);
    const size_t indent = indentOf(text);
    const std::string_view body = text.substr(indent);
    if (body.starts_with("# Subtest: ")) {
      const size_t depth = indent / 4;
      if (depth < maxDepth) {
        names_.resize(depth);
        names_.emplace_back(trimBlanks(body.substr(11)));
      }
      return;
    }
    if (body.starts_with("ok ") || body.starts_with("not ok ")) return testLine(indent, body);
    if (entry_ && body == "---") blockIndent_ = indent;
  }

  std::optional<testReport> finish() {
    endEntry();
    endSpecEntry();
    if (!counted_) return std::nullopt;
    return std::move(report_);
  }

 private:
  bool summaryLine(std::string_view text) {
    for (std::string_view prefix : summaryPrefixes) {
      if (!text.starts_with(prefix)) continue;
      const std::string_view rest = text.substr(prefix.size());
      const size_t space = rest.find(' ');
      if (space == std::string_view::npos) return false;
      const std::string_view word = rest.substr(0, space);
      const std::optional<int64_t> number = leadingNumber(rest.substr(space + 1));
      if (!number) return false;
      if (word == "tests") {
        counted_ = true;
        // A later summary (one per run) replaces an earlier one.
        report_.passed = report_.failed = report_.skipped = 0;
        return true;
      }
      const summaryWord* count = findSummaryWord(countWords, word);
      if (count == nullptr || !counted_) return false;
      report_.*(count->count) += *number;
      return true;
    }
    return false;
  }

  // "ok 1 - name" or "not ok 2 - name # SKIP": a failing test starts its
  // entry; its YAML block follows.
  void testLine(size_t indent, std::string_view body) {
    endEntry();
    if (!body.starts_with("not ok ")) return;
    std::string_view rest = body.substr(7);
    const size_t dash = rest.find(" - ");
    rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 3);
    // A directive after an unescaped "#" marks a skipped or todo test.
    std::string name;
    for (size_t i = 0; i < rest.size(); i++) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        name.push_back(rest[++i]);
        continue;
      }
      if (rest[i] == '#') {
        const std::string_view directive = trimBlanks(rest.substr(i + 1));
        if (directive.starts_with("SKIP") || directive.starts_with("TODO")) return;
        break;
      }
      name.push_back(rest[i]);
    }
    const size_t depth = indent / 4;
    std::string full;
    for (size_t i = 0; i < depth && i < names_.size(); i++) full += names_[i] + " > ";
    entry_ = failing{.name = full + std::string(trimBlanks(name))};
  }

  void blockLine(std::string_view text) {
    const size_t indent = indentOf(text);
    const std::string_view body = text.substr(std::min(indent, text.size()));
    if (indent == *blockIndent_ && body == "...") return endEntry();
    if (indent > *blockIndent_ && scalarLines_ != nullptr) {
      if (scalarLines_->size() < maxBlockLines) scalarLines_->emplace_back(text.substr(std::min(text.size(), *blockIndent_ + 2)));
      return;
    }
    scalarLines_ = nullptr;
    if (indent != *blockIndent_) return;
    const size_t colon = body.find(": ");
    if (colon == std::string_view::npos) return;
    const std::string_view key = body.substr(0, colon);
    const std::string_view value = trimBlanks(body.substr(colon + 2));
    std::vector<std::string>* lines = key == "error" ? &entry_->error : key == "stack" ? &entry_->stack : nullptr;
    if (value.starts_with("|") || value.starts_with(">")) {
      scalarLines_ = lines;
      return;
    }
    if (lines != nullptr) lines->push_back(scalar(value));
    if (key == "location") entry_->location = scalar(value);
    if ((key == "type" && scalar(value) == "suite") || (key == "failureType" && scalar(value) == "subtestsFailed")) {
      entry_->aggregate = true;
    }
  }

  void endEntry() {
    scalarLines_ = nullptr;
    blockIndent_.reset();
    if (!entry_) return;
    failing done = std::move(*entry_);
    entry_.reset();
    if (done.aggregate) return;
    testFailure failure{done.name, "", 0, joinedLines(done.error)};
    for (const std::string& frame : done.stack) {
      if (std::optional<fileLine> at = frameAt(frame); at && projectFrame(place_, place_.dir, at->path)) {
        failure.path = workspaceRelative(place_, place_.dir, at->path);
        failure.line = at->line;
        break;
      }
    }
    if (failure.path.empty()) {
      if (std::optional<fileLine> at = trailingFileLine(done.location)) {
        failure.path = workspaceRelative(place_, place_.dir, at->path);
        failure.line = at->line;
      }
    }
    report_.addFailure(std::move(failure));
  }

  // The spec reporter's list: "test at file:line:column", "✖ name (1ms)",
  // the error's lines, then its stack's "at" lines.
  void specLine(std::string_view text) {
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.starts_with("test at ")) {
      endSpecEntry();
      spec_ = specEntry{};
      if (std::optional<fileLine> at = trailingFileLine(trimmed.substr(8))) {
        spec_->failure.path = workspaceRelative(place_, place_.dir, at->path);
        spec_->failure.line = at->line;
      }
      return;
    }
    if (!spec_) return;
    if (spec_->failure.name.empty() && trimmed.starts_with("✖ ")) {
      std::string_view name = trimmed.substr(std::string_view("✖ ").size());
      if (name.ends_with(")") && name.rfind(" (") != std::string_view::npos) name = name.substr(0, name.rfind(" ("));
      spec_->failure.name = std::string(name);
      spec_->indent = indentOf(text) + 2;
      return;
    }
    if (trimmed.starts_with("at ")) {
      if (!spec_->framed) {
        std::optional<fileLine> at = frameAt(trimmed);
        if (at && projectFrame(place_, place_.dir, at->path)) {
          spec_->failure.path = workspaceRelative(place_, place_.dir, at->path);
          spec_->failure.line = at->line;
          spec_->framed = true;
        }
      }
      spec_->inStack = true;
      return;
    }
    if (!spec_->inStack && spec_->lines.size() < maxBlockLines) {
      spec_->lines.emplace_back(text.substr(std::min(text.size(), std::min(indentOf(text), spec_->indent))));
    }
  }

  void endSpecEntry() {
    if (!spec_) return;
    spec_->failure.message = joinedLines(spec_->lines);
    report_.addFailure(std::move(spec_->failure));
    spec_.reset();
  }

  struct specEntry {
    testFailure failure;
    size_t indent = 0;
    bool framed = false;   // its location comes from a frame of the project
    bool inStack = false;  // its message has ended
    std::vector<std::string> lines;
  };

  testOutputPlace place_;
  testReport report_;
  bool counted_ = false;
  std::vector<std::string> names_;
  std::optional<failing> entry_;
  std::optional<size_t> blockIndent_;
  std::vector<std::string>* scalarLines_ = nullptr;
  bool specFailures_ = false;
  std::optional<specEntry> spec_;
};

}  // namespace

std::optional<testReport> readNodeTestOutput(const testOutput& output) {
  nodeReading reading(output);
  forEachLine(output.out, [&](std::string_view line) { reading.line(line); });
  return reading.finish();
}

}  // namespace devtools
