// What git prints is outside input: the status, log and line-list readers
// must take any bytes without crashing, and what they yield must hold
// together (no empty field, no line feed inside a line, a log that written
// back reads the same). The first byte picks the reader; the rest is the
// output. Each input also goes through the result map the tool answers with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/paths.h"
#include "devtools/core/command_runner.h"
#include "devtools/vcs/git_output.h"
#include "devtools/vcs/vcs_results.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Every line of the output that a reader may turn into one item.
std::size_t lineCount(std::string_view output) {
  std::size_t lines = 1;
  for (char c : output) lines += c == '\n' ? 1 : 0;
  return lines;
}

void status(std::string_view output) {
  const auto entries = devtools::parseGitStatus(output);
  check(entries.size() <= lineCount(output));
  for (const devtools::statusEntry& e : entries) {
    check(!e.Kind.empty());
    // A header has its value and nothing else; a file line keeps itself whole.
    check(e.Value.has_value() != e.Raw.has_value());
    if (e.Value) {
      check(e.Kind == "branch");
      check(!e.XY && !e.Path && !e.OrigPath);
      continue;
    }
    // Fields come from white space collapsed to single spaces.
    check(e.Kind.find(' ') == std::string::npos);
    check(e.Raw->find('\n') == std::string::npos && !e.Raw->empty());
    if (e.XY) check(e.Path.has_value() && !e.XY->empty() && e.XY->find(' ') == std::string::npos);
    if (e.Path) check(!e.Path->empty());
    if (e.OrigPath) check(e.Kind == "2" && e.Path.has_value() && !e.OrigPath->empty());
    // Unquoted, a path is a piece of its line.
    if (e.Raw->find('"') == std::string::npos) {
      if (e.Path) check(e.Raw->find(*e.Path) != std::string::npos);
      if (e.OrigPath) check(e.Raw->find(*e.OrigPath) != std::string::npos);
    }
    if (e.Kind == "?") check(e.Path.has_value());
  }
}

void log(std::string_view output) {
  const auto commits = devtools::parseGitLog(output);
  check(commits.size() <= lineCount(output));
  std::string written;
  for (const devtools::commitRecord& c : commits) {
    for (const std::string* part : {&c.Hash, &c.Author, &c.Email, &c.Date}) {
      check(part->find('\t') == std::string::npos && part->find('\n') == std::string::npos);
    }
    check(c.Subject.find('\n') == std::string::npos);
    // The reader drops one carriage return before each line feed.
    written += c.Hash + '\t' + c.Author + '\t' + c.Email + '\t' + c.Date + '\t' + c.Subject + "\r\n";
  }
  // Written back in git's format, the commits read the same (lines stay
  // under the reader's line limit at this size).
  if (output.size() < 60 * 1024) check(devtools::parseGitLog(written) == commits);
}

void lines(std::string_view output) {
  const auto all = devtools::nonEmptyLines(output);
  check(all.size() <= lineCount(output));
  for (const std::string& line : all) {
    check(!line.empty() && line.find('\n') == std::string::npos);
    check(base::trimSpace(line) == line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  static constexpr const char* actions[] = {"status", "log", "conflicts"};
  const unsigned pick = data[0] % 3;
  switch (pick) {
    case 0:
      status(output);
      break;
    case 1:
      log(output);
      break;
    default:
      lines(output);
      break;
  }
  // The tool's result map around the parsed records always encodes.
  devtools::commandResult run;
  run.ExitCode = data[0] >> 4;
  run.Stdout = std::string(output);
  const base::Json result = devtools::inspectResult(actions[pick], run);
  check(base::encodeJson(result).ok());
  return 0;
}
