// Reading pytest's terminal report: the failure and error sections (their
// "E" lines and traceback locations), the short summary's FAILED and ERROR
// lines and the final counts.
#include <deque>
#include <utility>

#include "base/paths.h"
#include "devtools/tasks/test_output_readers.h"

namespace devtools {
namespace {

// Sections and summary lines kept, and locations per section.
constexpr size_t maxSections = 1000;
constexpr size_t maxEntries = 1000;
constexpr size_t maxLocations = 200;

struct location {
  std::string path;  // as printed, from the run's directory
  int64_t line = 0;
};

struct section {
  bool error = false;
  std::string key{};
  bool taken = false;  // matched to a summary line already
  std::vector<location> locations{};
  std::vector<std::string> lastBlock{};  // the last run of "E" lines, "E" taken off
};

struct entry {
  bool error = false;
  std::string nodeID;
  std::string message;
};

// How the words of the final summary add to the counts.
constexpr summaryWord countWords[] = {
    {"passed", &testReport::passed},   {"xpassed", &testReport::passed}, {"failed", &testReport::failed},
    {"error", &testReport::failed},    {"errors", &testReport::failed},  {"skipped", &testReport::skipped},
    {"xfailed", &testReport::skipped}, {"deselected", nullptr},          {"warning", nullptr},
    {"warnings", nullptr},             {"rerun", nullptr},
};

// Prefixes of error section titles; what follows is the test's head line or
// the collected file.
constexpr std::string_view errorTitles[] = {"ERROR at setup of ", "ERROR at teardown of ", "ERROR collecting "};

std::string_view withoutRule(std::string_view line, char rule) {
  const size_t first = line.find_first_not_of(rule);
  const size_t last = line.find_last_not_of(rule);
  if (first == std::string_view::npos) return {};
  return trimBlanks(line.substr(first, last - first + 1));
}

// The counts of a final summary line ("=== 1 failed, 2 passed in 0.12s ==="
// or, quiet, without the rules); nothing for any other line.
std::optional<testReport> finalCounts(std::string_view line) {
  std::string_view text = withoutRule(line, '=');
  const size_t in = text.rfind(" in ");
  if (in == std::string_view::npos || !leadingNumber(text.substr(in + 4))) return std::nullopt;
  text = text.substr(0, in);
  if (text == "no tests ran") return testReport{};
  return summaryCounts(text, ", ", countWords);
}

// `path` read against `base` unless it is absolute.
std::string against(std::string_view base, std::string_view path) {
  return base::isAbsPath(path) ? base::cleanPath(path) : base::joinPath(base, path);
}

std::string dedented(const std::vector<std::string>& lines) {
  size_t indent = std::string::npos;
  for (const std::string& line : lines) {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) indent = std::min(indent, first);
  }
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    if (line.size() > indent) text += line.substr(indent);
    if (text.size() >= maxFailureMessageBytes) break;
  }
  return text;
}

class pytestReading {
 public:
  explicit pytestReading(const testOutput& output) : place_(output.place), rootdir_(output.place.dir) {}

  void line(std::string_view text) {
    if (text.starts_with("rootdir: ")) {
      const std::string_view root = text.substr(9, text.find(", ") == std::string_view::npos ? std::string_view::npos
                                                                                               : text.find(", ") - 9);
      if (base::isAbsPath(trimBlanks(root))) rootdir_ = base::cleanPath(trimBlanks(root));
      return;
    }
    if (std::optional<testReport> summary = finalCounts(text)) {
      counts_ = std::move(summary);
      current_ = nullptr;
      return;
    }
    if (text.starts_with("===")) {
      current_ = nullptr;
      return;
    }
    // "_____ test_two _____": a test's report.
    if (text.starts_with("___") && text.ends_with("___") && text.find(' ') != std::string_view::npos) {
      return startSection(withoutRule(text, '_'));
    }
    if (text.starts_with("FAILED ") || text.starts_with("ERROR ")) return addEntry(text);
    if (current_ != nullptr) sectionLine(text);
  }

  std::optional<testReport> finish() {
    if (!counts_) return std::nullopt;
    testReport report = std::move(*counts_);
    for (const entry& e : entries_) report.addFailure(failureOf(e));
    return report;
  }

 private:
  void startSection(std::string_view title) {
    current_ = nullptr;
    inBlock_ = false;
    if (sections_.size() >= maxSections) return;
    section started{.key = std::string(title)};
    for (std::string_view prefix : errorTitles) {
      if (title.starts_with(prefix)) {
        started.key = std::string(title.substr(prefix.size()));
        started.error = true;
      }
    }
    sections_.push_back(std::move(started));
    current_ = &sections_.back();
  }

  void sectionLine(std::string_view text) {
    if (text == "E" || text.starts_with("E ")) {
      if (!inBlock_) current_->lastBlock.clear();
      inBlock_ = true;
      if (current_->lastBlock.size() < 200) current_->lastBlock.emplace_back(text.substr(1));
      return;
    }
    inBlock_ = false;
    if (std::optional<fileLineText> at = leadingFileLine(text); at && current_->locations.size() < maxLocations) {
      current_->locations.push_back({std::string(at->path), at->line});
    }
  }

  void addEntry(std::string_view text) {
    if (entries_.size() >= maxEntries) return;
    entry e;
    e.error = text.starts_with("ERROR ");
    text.remove_prefix(e.error ? 6 : 7);
    const size_t dash = text.find(" - ");
    e.nodeID = std::string(trimBlanks(text.substr(0, dash)));
    if (dash != std::string_view::npos) e.message = std::string(trimBlanks(text.substr(dash + 3)));
    if (!e.nodeID.empty()) entries_.push_back(std::move(e));
  }

  // The section of an entry, the first not taken yet of its kind: a
  // failure's by its head line (the names after the file, joined with "."),
  // an error's by that or by its file.
  section* sectionOf(const entry& e, std::string_view file, std::string_view name) {
    std::string head;
    for (size_t i = 0; i < name.size(); i++) {
      const bool separator = name.substr(i, 2) == "::";
      head.push_back(separator ? '.' : name[i]);
      if (separator) i++;
    }
    for (section& s : sections_) {
      if (s.taken || s.error != e.error || (s.key != head && s.key != file)) continue;
      s.taken = true;
      return &s;
    }
    return nullptr;
  }

  // The line of the traceback in the test's own file (the last one there),
  // else the line a syntax error in that file names, else the traceback's
  // last line in the project's own code.
  void locate(const section& s, const std::string& file, testFailure& failure) const {
    const std::string wanted = against(rootdir_, file);
    const location* chosen = nullptr;
    for (const location& at : s.locations) {
      if (against(place_.dir, at.path) == wanted) chosen = &at;
    }
    if (chosen == nullptr) {
      // E   File "/abs/tests/test_c.py", line 1
      for (const std::string& text : s.lastBlock) {
        const std::string_view trimmed = trimBlanks(text);
        const size_t close = trimmed.find("\", line ");
        if (!trimmed.starts_with("File \"") || close == std::string_view::npos) continue;
        if (against(place_.dir, trimmed.substr(6, close - 6)) != wanted) continue;
        if (std::optional<int64_t> line = leadingNumber(trimmed.substr(close + 8))) failure.line = *line;
        return;
      }
      for (const location& at : s.locations) {
        if (projectFrame(place_, place_.dir, at.path)) chosen = &at;
      }
    }
    if (chosen == nullptr) return;
    failure.path = workspaceRelative(place_, place_.dir, chosen->path);
    failure.line = chosen->line;
  }

  testFailure failureOf(const entry& e) {
    const size_t split = e.nodeID.find("::");
    const std::string file = e.nodeID.substr(0, split);
    const std::string name = split == std::string::npos ? e.nodeID : e.nodeID.substr(split + 2);
    testFailure failure{name, workspaceRelative(place_, rootdir_, file), 0, e.message};
    if (const section* s = sectionOf(e, file, name)) {
      locate(*s, file, failure);
      if (!s->lastBlock.empty()) failure.message = dedented(s->lastBlock);
    }
    return failure;
  }

  testOutputPlace place_;
  std::string rootdir_;
  std::optional<testReport> counts_;
  std::deque<section> sections_;  // a deque keeps `current_` valid as it grows
  section* current_ = nullptr;
  bool inBlock_ = false;
  std::vector<entry> entries_;
};

}  // namespace

std::optional<testReport> readPytestOutput(const testOutput& output) {
  pytestReading reading(output);
  forEachLine(output.out, [&](std::string_view line) { reading.line(line); });
  return reading.finish();
}

}  // namespace devtools
