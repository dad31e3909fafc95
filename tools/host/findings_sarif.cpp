#include "host/findings_sarif.h"

#include <fmt/format.h>

#include <map>

namespace host {
namespace {

std::string_view sarifLevel(std::string_view severity) {
  if (severity == "error") return "error";
  if (severity == "warning") return "warning";
  return "note";
}

// The workspace root a finding's absolute path implies ("" when it does not
// end with its relative path).
std::string rootOf(const base::Json& diagnostic) {
  const std::string absolute = jsonText(diagnostic, "absolute_path");
  const std::string relative = jsonText(diagnostic, "path");
  if (relative.empty() || absolute.size() <= relative.size() + 1) return {};
  if (absolute.compare(absolute.size() - relative.size(), relative.size(), relative) != 0) return {};
  if (absolute[absolute.size() - relative.size() - 1] != '/') return {};
  return absolute.substr(0, absolute.size() - relative.size());  // keeps the trailing "/"
}

base::Json region(const base::Json& diagnostic) {
  const base::Json& range = jsonMember(diagnostic, "range");
  const base::Json& start = jsonMember(range, "start");
  const base::Json& end = jsonMember(range, "end");
  base::Json out = base::Json::object();
  // SARIF lines and columns start at 1; a finding without a place has none.
  if (int64_t line = jsonInteger(start, "line"); line > 0) {
    out["startLine"] = line;
    if (int64_t column = jsonInteger(start, "column"); column > 0) out["startColumn"] = column;
    if (int64_t endLine = jsonInteger(end, "line"); endLine >= line) {
      out["endLine"] = endLine;
      int64_t endColumn = jsonInteger(end, "column");
      if (endColumn > 0 && (endLine > line || endColumn >= jsonInteger(start, "column"))) out["endColumn"] = endColumn;
    }
  }
  return out;
}

struct sourceRun {
  std::vector<std::string> ruleIDs;  // in order of first use
  std::map<std::string, size_t> ruleIndex;
  base::Json results = base::Json::array();
};

}  // namespace

std::string uriPath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    out += keep ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

base::Json sarifLog(const std::vector<FindingsReport>& reports) {
  std::map<std::string, sourceRun> bySource;
  std::string root;
  for (const auto& report : reports) {
    for (const auto& d : report.diagnostics()) {
      const std::string source = jsonText(d, "source").empty() ? "devtools" : jsonText(d, "source");
      sourceRun& run = bySource[source];
      std::string ruleID = jsonText(d, "code");
      if (ruleID.empty()) ruleID = source;
      auto [at, added] = run.ruleIndex.emplace(ruleID, run.ruleIDs.size());
      if (added) run.ruleIDs.push_back(ruleID);
      if (root.empty()) root = rootOf(d);

      base::Json result = {
          {"ruleId", ruleID},
          {"ruleIndex", at->second},
          {"level", sarifLevel(jsonText(d, "severity"))},
          {"message", {{"text", jsonText(d, "message")}}},
          {"partialFingerprints", {{std::string(sarifFingerprintKey), jsonText(d, "fingerprint")}}},
      };
      if (std::string path = jsonText(d, "path"); !path.empty()) {
        base::Json physical = {{"artifactLocation", {{"uri", uriPath(path)}, {"uriBaseId", "%SRCROOT%"}}}};
        if (base::Json place = region(d); !place.empty()) physical["region"] = std::move(place);
        result["locations"] = base::Json::array({{{"physicalLocation", std::move(physical)}}});
      }
      if (report.newKnown) {
        result["baselineState"] = report.newFingerprints.contains(jsonText(d, "fingerprint")) ? "new" : "unchanged";
      }
      run.results.push_back(std::move(result));
    }
  }
  base::Json runs = base::Json::array();
  for (auto& [source, run] : bySource) {
    base::Json rules = base::Json::array();
    for (const auto& id : run.ruleIDs) rules.push_back({{"id", id}});
    base::Json entry = {
        {"tool", {{"driver", {{"name", source}, {"rules", std::move(rules)}}}}},
        {"results", std::move(run.results)},
    };
    if (!root.empty()) entry["originalUriBaseIds"] = {{"%SRCROOT%", {{"uri", "file://" + uriPath(root)}}}};
    runs.push_back(std::move(entry));
  }
  // No findings at all: one run that says so, so that an upload still
  // records a clean analysis.
  if (runs.empty()) {
    runs.push_back({{"tool", {{"driver", {{"name", "developer-tools"}, {"rules", base::Json::array()}}}}},
                    {"results", base::Json::array()}});
  }
  return {
      {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs", std::move(runs)},
  };
}

}  // namespace host
