// Reading a package manager's standard output as a JSON report.
#include "devtools/projectdeps/json_report.h"

#include "base/json.h"
#include "base/paths.h"

namespace devtools {
namespace {

// npm's and pnpm's {"error": {"code", "summary", "detail"}}, or yarn's
// {"type": "error", "data": …}. A package named "error" in a report maps to
// what is installed and wanted, never to a code or summary.
bool isErrorDocument(const base::Json& document) {
  if (!document.is_object()) return false;
  if (document.contains("type") && document.at("type") == "error") return true;
  if (!document.contains("error")) return false;
  const base::Json& error = document.at("error");
  return error.is_object() && (error.contains("code") || error.contains("summary"));
}

// One document, which a report holds as an object or an array.
bool isReportDocument(const base::Result<base::Json>& document) {
  return document.ok() && (document->is_object() || document->is_array()) && !isErrorDocument(*document);
}

}  // namespace

bool isJsonReport(std::string_view output) {
  if (base::trimSpace(output).empty()) return false;
  const base::Result<base::Json> whole = base::parseJson(output);
  if (whole.ok()) return isReportDocument(whole);
  // Yarn writes one object per line.
  bool any = false;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    const std::string line = base::trimSpace(output.substr(0, end));
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (line.empty()) continue;
    const base::Result<base::Json> document = base::parseJson(line);
    if (!isReportDocument(document) || !document->is_object()) return false;
    any = true;
  }
  return any;
}

}  // namespace devtools
