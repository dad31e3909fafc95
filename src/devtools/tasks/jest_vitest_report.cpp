// Reading the default reporters of jest and vitest: their "Tests" summary
// line and the header of each failed test, with the message under it and
// the first location in the project's own code.
#include <utility>

#include "devtools/tasks/test_output_readers.h"

namespace devtools {
namespace {

constexpr size_t maxMessageLines = 40;

constexpr summaryWord countWords[] = {{"passed", &testReport::passed},
                                      {"failed", &testReport::failed},
                                      {"skipped", &testReport::skipped},
                                      {"todo", &testReport::skipped},
                                      {"total", nullptr}};

// "1 failed, 2 passed, 3 total" (jest, `separator` ", ") or "1 failed |
// 2 passed (3)" (vitest, " | ", the total in parentheses).
std::optional<testReport> countsOf(std::string_view text, std::string_view separator) {
  text = trimBlanks(text);
  if (text.ends_with(")") && text.rfind(" (") != std::string_view::npos) text = text.substr(0, text.rfind(" ("));
  return summaryCounts(text, separator, countWords);
}

// The path and line of a location: "at Fn (file:5:15)", "at file:5:15" or
// vitest's "❯ file:5:15".
std::optional<fileLine> locationOf(std::string_view text) {
  text = trimBlanks(text);
  for (std::string_view prefix : {std::string_view("at "), std::string_view("❯ ")}) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  }
  if (text.ends_with(")") && text.rfind('(') != std::string_view::npos) {
    const size_t open = text.rfind('(');
    text = text.substr(open + 1, text.size() - open - 2);
  }
  return trailingFileLine(text);
}

// What one reporter looks like.
struct reporterForm {
  std::string_view summary;    // the summary line starts so once trimmed
  std::string_view separator;  // between its counts
  std::string_view header;     // a failed test's header starts so once trimmed
  std::string_view frame;      // a location line starts so once trimmed
  bool pathInHeader;           // the header is "file > name"
};
constexpr reporterForm jestForm{"Tests:", ", ", "● ", "at ", false};
constexpr reporterForm vitestForm{"Tests ", " | ", "FAIL ", "❯ ", true};

class reporterReading {
 public:
  reporterReading(const testOutput& output, const reporterForm& form) : place_(output.place), form_(form) {}

  void line(std::string_view text) {
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.starts_with(form_.summary)) {
      if (std::optional<testReport> counts = countsOf(trimmed.substr(form_.summary.size()), form_.separator)) {
        counts_ = std::move(counts);
        endFailure();
        return;
      }
    }
    if (trimmed.starts_with(form_.header)) return startFailure(trimBlanks(trimmed.substr(form_.header.size())));
    if (!open_) return;
    if (trimmed.starts_with(form_.frame)) {
      located(trimmed);
      messageDone_ = true;
      return;
    }
    // jest's code frame ("> 5 | expect(…)", "  6 | …") ends the message.
    if (trimmed.starts_with(">") || trimmed.find(" | ") != std::string_view::npos) messageDone_ = true;
    if (messageDone_ || lines_.size() >= maxMessageLines) return;
    if (trimmed.empty() && lines_.empty()) return;
    if (trimmed.empty()) {
      blank_ = true;
      return;
    }
    if (blank_ && form_.pathInHeader) {
      messageDone_ = true;
      return;
    }
    if (blank_) lines_.emplace_back();
    blank_ = false;
    lines_.emplace_back(trimmed);
  }

  std::optional<testReport> finish() {
    endFailure();
    if (!counts_) return std::nullopt;
    for (testFailure& failure : failures_) counts_->addFailure(std::move(failure));
    return std::move(counts_);
  }

 private:
  void startFailure(std::string_view title) {
    endFailure();
    // jest's notices ("● Validation Warning:") are not tests.
    if (title.empty() || title.ends_with(":")) return;
    open_ = true;
    current_ = testFailure{std::string(title), "", 0, ""};
    if (form_.pathInHeader) {
      const size_t arrow = title.find(" > ");
      if (arrow != std::string_view::npos) {
        current_.path = workspaceRelative(place_, place_.dir, title.substr(0, arrow));
        current_.name = std::string(title.substr(arrow + 3));
      }
    }
  }

  void located(std::string_view trimmed) {
    if (located_) return;
    std::optional<fileLine> at = locationOf(trimmed);
    if (!at || !projectFrame(place_, place_.dir, at->path)) return;
    current_.path = workspaceRelative(place_, place_.dir, at->path);
    current_.line = at->line;
    located_ = true;
  }

  void endFailure() {
    if (open_) {
      for (size_t i = 0; i < lines_.size(); i++) current_.message += (i > 0 ? "\n" : "") + lines_[i];
      bool seen = false;
      for (const testFailure& other : failures_) {
        seen = seen || (other.name == current_.name && other.path == current_.path && other.line == current_.line);
      }
      if (!seen && failures_.size() < maxListedFailures) failures_.push_back(std::move(current_));
    }
    open_ = located_ = messageDone_ = blank_ = false;
    lines_.clear();
    current_ = testFailure{};
  }

  testOutputPlace place_;
  const reporterForm& form_;
  std::optional<testReport> counts_;
  std::vector<testFailure> failures_;
  testFailure current_;
  std::vector<std::string> lines_;
  bool open_ = false;
  bool located_ = false;
  bool messageDone_ = false;
  bool blank_ = false;
};

std::optional<testReport> readReporter(const testOutput& output, const reporterForm& form) {
  reporterReading reading(output, form);
  for (std::string_view stream : {output.out, output.err}) {
    forEachLine(stream, [&](std::string_view line) { reading.line(line); });
  }
  return reading.finish();
}

}  // namespace

std::optional<testReport> readJestOutput(const testOutput& output) { return readReporter(output, jestForm); }

std::optional<testReport> readVitestOutput(const testOutput& output) { return readReporter(output, vitestForm); }

}  // namespace devtools
