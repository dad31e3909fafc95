#include "host/findings_text.h"

#include <fmt/format.h>

#include <vector>

namespace host {
namespace {

constexpr std::string_view reset = "\033[0m";

std::string_view severityColour(std::string_view severity) {
  if (severity == "error") return "\033[1;31m";
  if (severity == "warning") return "\033[1;33m";
  return "\033[1;36m";
}

std::string painted(std::string_view text, std::string_view colour, bool on) {
  return on ? fmt::format("{}{}{}", colour, text, reset) : std::string(text);
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::string findingLine(const base::Json& diagnostic, bool isNew, bool colour) {
  std::string where = jsonText(diagnostic, "path");
  const base::Json& start = jsonMember(jsonMember(diagnostic, "range"), "start");
  if (!where.empty()) {
    if (int64_t line = jsonInteger(start, "line"); line > 0) {
      where += fmt::format(":{}", line);
      if (int64_t column = jsonInteger(start, "column"); column > 0) where += fmt::format(":{}", column);
    }
    where += ": ";
  }
  const std::string severity = jsonText(diagnostic, "severity");
  std::string origin = jsonText(diagnostic, "source");
  if (std::string code = jsonText(diagnostic, "code"); !code.empty()) origin += " " + code;
  std::string line = fmt::format("{}{}: {} [{}]", where, painted(severity, severityColour(severity), colour),
                                 jsonText(diagnostic, "message"), origin);
  if (isNew) line += " " + painted("(new)", "\033[1;35m", colour);
  return line;
}

std::string logTail(const std::string& log, size_t count) {
  std::vector<std::string_view> lines;
  std::string_view rest(log);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string out;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); i++) {
    out += fmt::format("    {}\n", lines[i]);
  }
  return out;
}

std::string findingsText(const FindingsReport& report, bool colour) {
  std::string out;
  for (const auto& d : report.diagnostics()) {
    out += findingLine(d, report.newFingerprints.contains(jsonText(d, "fingerprint")), colour) + "\n";
  }
  if (report.run.is_object()) {
    std::string summary = fmt::format("{}, {}", plural(report.summaryCount("errors"), "error", "errors"),
                                      plural(report.summaryCount("warnings"), "warning", "warnings"));
    if (int64_t info = report.summaryCount("info"); info > 0) summary += fmt::format(", {} info", info);
    summary += fmt::format(", {} new, {} resolved in {} ms", report.newCount(), report.resolvedCount(),
                           jsonInteger(report.run, "duration_ms"));
    out += summary + "\n";
    for (const std::string& e : report.uncheckedErrors()) out += fmt::format("checker failed to run: {}\n", e);
  }
  if (report.tests.is_object()) {
    const base::Json& tasks = jsonMember(report.tests, "tasks");
    const int64_t ran = tasks.is_array() ? static_cast<int64_t>(tasks.size()) : 0;
    out += fmt::format("tests: {} of {} failed\n", jsonInteger(report.tests, "failed"), plural(ran, "task", "tasks"));
    if (tasks.is_array()) {
      for (const auto& t : tasks) {
        if (std::string error = jsonText(t, "error"); !error.empty()) {
          std::string name = jsonText(t, "name");
          if (name.empty()) name = jsonText(t, "task_id");
          out += fmt::format("test task {} failed: {}\n", name, error);
        }
      }
    }
  }
  if (report.status != "succeeded") {
    out += fmt::format("job {} {}{}\n", report.jobID, report.status, report.error.empty() ? "" : ": " + report.error);
    if (!report.log.empty()) out += fmt::format("last lines of its log:\n{}", logTail(report.log, failedLogLines));
  }
  return out;
}

}  // namespace host
