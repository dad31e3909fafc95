// Reading go test's output, plain, verbose or -json: a line at a time, the
// tests of one package until its "ok"/"FAIL" line, then the next.
#include <map>
#include <utility>

#include "base/paths.h"
#include "devtools/core/bounded_buffer.h"
#include "devtools/diagnostics/go_test_output.h"
#include "devtools/tasks/test_output_readers.h"

namespace devtools {
namespace {

// A package's tests are tracked up to this many; the rest are not read.
constexpr size_t maxTrackedTests = 100000;
// An event line of go test -json longer than this is not decoded.
constexpr size_t maxEventBytes = 1 << 20;

constexpr std::string_view runMarkers[] = {"=== RUN ", "=== CONT ", "=== NAME ", "=== PAUSE "};
constexpr std::pair<std::string_view, std::string_view> resultMarkers[] = {
    {"--- PASS: ", "pass"}, {"--- FAIL: ", "fail"}, {"--- SKIP: ", "skip"}};
// Package line notes after which the package ran no test to count.
constexpr std::string_view uncountedNotes[] = {"[no test files]", "[no tests to run]"};
constexpr std::string_view brokenNotes[] = {"[build failed]", "[setup failed]"};
constexpr std::string_view packageWords[] = {"ok  \t", "FAIL\t", "?   \t"};

struct goMessage {
  std::string file;
  int64_t line = 0;
  std::string text;
};

struct goTest {
  std::string name{};
  std::string status{};                // "pass", "fail", "skip"; "" while it runs
  std::optional<goMessage> message{};  // the last file:line message it printed
  std::string panic{};
  std::string panicPath{};  // workspace-relative
  int64_t panicLine = 0;
};

struct buildError {
  std::string path;
  int64_t line = 0;
  std::string message;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <typename Notes>
bool hasNote(std::string_view rest, const Notes& notes) {
  for (std::string_view note : notes) {
    if (contains(rest, note)) return true;
  }
  return false;
}

// The text under `key` of a decoded event; "" when it is missing or no text.
std::string eventText(const base::Json& event, const char* key) {
  if (!event.contains(key)) return "";
  const base::Json& value = event.at(key);
  return value.is_string() ? value.get<std::string>() : "";
}

size_t indentOf(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) n++;
  return n;
}

class goReading {
 public:
  explicit goReading(const testOutput& output) : place_(output.place), module_(readGoModule(output.place.dir)) {
    readBuildErrors(output.err);
  }

  void event(std::string_view line) {
    base::Result<base::Json> decoded = line.size() < maxEventBytes ? base::parseJson(line) : base::errorf("too long");
    if (!decoded.ok() || !decoded->is_object()) return text(line);
    const std::string output = eventText(*decoded, "Output");
    if (output.empty()) return;
    if (std::string test = eventText(*decoded, "Test"); !test.empty()) current_ = std::move(test);
    forEachLine(output, [&](std::string_view piece) { text(piece); });
  }

  void text(std::string_view line) {
    const std::string_view trimmed = trimBlanks(line);
    for (std::string_view marker : runMarkers) {
      if (line.starts_with(marker)) {
        sawTestLines_ = true;
        current_ = std::string(trimBlanks(line.substr(marker.size())));
        (void)testNamed(current_);
        endMessage();
        return;
      }
    }
    for (const auto& [marker, status] : resultMarkers) {
      if (trimmed.starts_with(marker)) {
        std::string_view name = trimmed.substr(marker.size());
        name = name.substr(0, name.find(" ("));
        if (goTest* test = testNamed(std::string(trimBlanks(name)))) {
          test->status = status;
          current_ = test->name;
        }
        endMessage();
        return;
      }
    }
    if (packageLine(line)) return;
    if (line.starts_with("panic: ")) return startPanic(line);
    if (inPanic_) return panicFrame(trimmed);
    if (messageLine(line, trimmed)) return;
    continueMessage(line);
  }

  std::optional<testReport> finish() {
    endPackage("", "", false);
    if (!sawTestLines_ && (!sawPackage_ || sawOpaquePackage_)) return std::nullopt;
    return std::move(report_);
  }

 private:
  // The compiler's first error for each package, from standard error: a
  // "# package" header and then file:line:column lines, named from the
  // run's directory.
  void readBuildErrors(std::string_view err) {
    std::string package;
    forEachLine(err, [&](std::string_view line) {
      if (line.starts_with("# ")) {
        const std::string_view rest = line.substr(2);
        package = std::string(rest.substr(0, rest.find(' ')));
        return;
      }
      if (package.empty() || buildErrors_.count(package) > 0) return;
      if (std::optional<fileLineText> at = leadingFileLine(line)) {
        buildErrors_[package] = {workspaceRelative(place_, place_.dir, at->path), at->line, std::string(at->rest)};
      }
    });
  }

  goTest* testNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto found = index_.find(name); found != index_.end()) return &tests_[found->second];
    if (tests_.size() >= maxTrackedTests) return nullptr;
    index_[name] = tests_.size();
    tests_.push_back(goTest{.name = name});
    return &tests_.back();
  }

  // "ok", "FAIL" or "?" padded to four characters, a tab and a package
  // path: the end of that package's output.
  bool packageLine(std::string_view line) {
    std::string_view rest;
    bool counted = true;
    for (std::string_view word : packageWords) {
      if (line.starts_with(word)) {
        rest = line.substr(word.size());
        counted = word != "?   \t";
        break;
      }
    }
    const size_t end = rest.find_first_of(" \t");
    const std::string package(rest.substr(0, end));
    if (package.empty()) return false;
    const std::string_view notes = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    sawPackage_ = true;
    if (counted && !hasNote(notes, uncountedNotes) && !hasNote(notes, brokenNotes)) sawOpaquePackage_ = true;
    endPackage(package, notes, line.starts_with("FAIL"));
    return true;
  }

  void startPanic(std::string_view line) {
    endMessage();
    inPanic_ = true;
    if (goTest* test = testNamed(current_)) {
      if (test->panic.empty()) {
        std::string_view text = line;
        if (text.ends_with(" [recovered]")) text.remove_suffix(12);
        test->panic = std::string(text);
      }
    }
  }

  // A frame line of a panic's stack: "\t/abs/file.go:12 +0x1d".
  void panicFrame(std::string_view trimmed) {
    goTest* test = testNamed(current_);
    if (test == nullptr || !test->panicPath.empty()) return;
    std::string_view frame = trimmed.substr(0, trimmed.find(" +0x"));
    std::optional<fileLine> at = trailingFileLine(frame);
    if (!at || !projectFrame(place_, place_.dir, at->path)) return;
    test->panicPath = workspaceRelative(place_, place_.dir, at->path);
    test->panicLine = at->line;
  }

  // "    file_test.go:12: text", the form of t.Log, t.Error and t.Fatal.
  bool messageLine(std::string_view line, std::string_view trimmed) {
    const size_t indent = indentOf(line);
    if (indent == 0) return false;
    std::optional<fileLineText> at = leadingFileLine(trimmed);
    if (!at || !at->path.ends_with(".go")) return false;
    goTest* test = testNamed(current_);
    if (test == nullptr) return false;
    test->message = goMessage{std::string(at->path), at->line,
                              std::string(at->rest.substr(0, maxFailureMessageBytes))};
    messageIndent_ = indent;
    open_ = true;
    return true;
  }

  // Lines of a message after its first are indented four more.
  void continueMessage(std::string_view line) {
    goTest* test = open_ ? testNamed(current_) : nullptr;
    if (test == nullptr || !test->message || line.empty() || indentOf(line) <= messageIndent_) {
      endMessage();
      return;
    }
    const size_t cut = std::min(indentOf(line), messageIndent_ + 4);
    if (test->message->text.size() < maxFailureMessageBytes) test->message->text += "\n" + std::string(line.substr(cut));
  }

  void endMessage() { open_ = false; }

  // The directory of an import path: below the module root when the module
  // holds it, else the run's directory.
  std::string packageDir(const std::string& package) const {
    if (module_.Path.empty() || !package.starts_with(module_.Path)) return place_.dir;
    if (package.size() == module_.Path.size()) return module_.Root;
    if (package[module_.Path.size()] != '/') return place_.dir;
    return base::joinPath(module_.Root, package.substr(module_.Path.size() + 1));
  }

  // Whether another test of the package below `test` failed or never
  // ended.
  bool failedBelow(const goTest& test) const {
    const std::string prefix = test.name + "/";
    for (const goTest& other : tests_) {
      if (other.status != "pass" && other.status != "skip" && other.name.starts_with(prefix)) return true;
    }
    return false;
  }

  // The package's tests counted and its failures listed. In a package that
  // failed, a test that started and never ended (its binary crashed or
  // exited) failed too.
  void endPackage(const std::string& package, std::string_view notes, bool packageFailed) {
    if (hasNote(notes, brokenNotes)) {
      report_.failed++;
      const auto found = buildErrors_.find(package);
      report_.addFailure(found == buildErrors_.end()
                             ? testFailure{package, "", 0, "build failed"}
                             : testFailure{package, found->second.path, found->second.line, found->second.message});
    }
    const std::string dir = packageDir(package);
    for (const goTest& test : tests_) {
      const bool topLevel = test.name.find('/') == std::string::npos;
      if (topLevel && test.status == "pass") report_.passed++;
      if (topLevel && test.status == "skip") report_.skipped++;
      if (test.status != "fail" && !(test.status.empty() && (packageFailed || !test.panic.empty()))) continue;
      if (topLevel) report_.failed++;
      const bool ownText = test.message || !test.panic.empty();
      if (!ownText && failedBelow(test)) continue;
      testFailure failure{test.name, "", 0, ""};
      if (!test.panic.empty()) {
        failure.path = test.panicPath;
        failure.line = test.panicLine;
        failure.message = test.panic;
      } else if (test.message) {
        failure.path = workspaceRelative(place_, dir, test.message->file);
        failure.line = test.message->line;
        failure.message = test.message->text;
      }
      report_.addFailure(std::move(failure));
    }
    tests_.clear();
    index_.clear();
    current_.clear();
    inPanic_ = false;
    endMessage();
  }

  testOutputPlace place_;
  goModule module_;
  std::map<std::string, buildError> buildErrors_;
  testReport report_;
  std::vector<goTest> tests_;
  std::map<std::string, size_t> index_;
  std::string current_;
  bool inPanic_ = false;
  bool open_ = false;
  size_t messageIndent_ = 0;
  bool sawTestLines_ = false;
  bool sawPackage_ = false;
  bool sawOpaquePackage_ = false;
};

}  // namespace

std::optional<testReport> readGoTestOutput(const testOutput& output) {
  // Tests are counted line by line: output that lost its head cannot be.
  if (output.out.starts_with(outputTruncatedMarker)) return std::nullopt;
  goReading reading(output);
  forEachLine(output.out, [&](std::string_view line) {
    if (line.starts_with("{")) {
      reading.event(line);
    } else {
      reading.text(line);
    }
  });
  return reading.finish();
}

}  // namespace devtools
