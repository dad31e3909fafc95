// ESLint and Ruff JSON reports to findings. A report is decoded whole first,
// so that a value of the wrong type anywhere gives an error and no findings
// rather than half a list. As with Go's decoder, null (for the whole report,
// an element or a field) reads as the empty value and unknown keys are
// ignored.
#include "devtools/diagnostics/json_reports.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {
namespace {

// A field the report leaves out keeps the value set here, so a message without "endLine" is passed
// on with EndLine 0.
struct eslintMessage {
  std::string RuleID;
  int64_t Severity = 0;
  std::string Message;
  int64_t Line = 0;
  int64_t Column = 0;
  int64_t EndLine = 0;
  int64_t EndColumn = 0;
};

struct eslintFileReport {
  std::string FilePath;
  std::vector<eslintMessage> Messages;
};

// Used for both the start and the end of a finding; 0 in either number means the report gave none.
struct ruffLocation {
  int64_t Row = 0;
  int64_t Column = 0;
};

struct ruffFinding {
  std::string Code;
  std::string Message;
  std::string Filename;
  ruffLocation Location;
  ruffLocation EndLocation;
};

// Builds the position shown in error texts: an empty prefix and index 2 give "[2]", while
// "[2].messages" and 0 give "[2].messages[0]".
std::string indexed(std::string_view prefix, std::size_t index) {
  return std::string(prefix) + "[" + std::to_string(index) + "]";
}

// The trimmed text as a JSON array; null gives an empty array.
base::Result<base::Json> decodeArray(std::string_view text, std::string_view recordList) {
  // `recordList` is used only to name the expected type in an error. Errors leave here without a
  // prefix, because the two parsers wrap them with the name of their own checker.
  base::Result<base::Json> doc = decodeJsonText(base::trimSpace(text));
  if (!doc.ok()) return doc.error();
  // An empty array lets the callers run their loops zero times and return an empty list, so a null
  // report is a success with no findings.
  if (doc->is_null()) return base::Json::array();
  if (!doc->is_array()) return base::recordTypeError(recordList, *doc);
  return doc;
}

// Calls `read` with an ObjectReader for each element that is an object;
// null elements are read as empty objects (the record keeps its zero value).
template <typename Record, typename Read>
base::Error readElements(const base::Json& array, std::string_view where, std::string_view record,
                         std::vector<Record>& out, Read read) {
  // Static, so the object outlives the readers built on it. Both branches of the conditional below
  // are const objects of the same type, so it picks a reference and copies no element.
  static const base::Json emptyObject = base::Json::object();
  for (std::size_t i = 0; i < array.size(); ++i) {
    const base::Json& element = array[i];
    // The first element of another type ends the loop. Elements read before it are already in
    // `out`, so a caller has to drop that list on an error, as both parsers do.
    if (!element.is_null() && !element.is_object()) return base::fieldTypeError(indexed(where, i), element, record);
    // The trailing dot makes the prefix ready for a field name: element 2 at the top level gets
    // "[2].", so an error can point at the field inside it.
    const base::ObjectReader r(element.is_null() ? emptyObject : element, indexed(where, i) + ".");
    Record item;
    if (base::Error err = read(r, item)) return err;
    out.push_back(std::move(item));
  }
  return {};
}

// The chain of || stops at the first field that fails, and `err` then holds that field's error;
// later fields are not read. A new field needs its own assignment in the chain, or its error is
// lost.
base::Error readESLintMessage(const base::ObjectReader& r, eslintMessage& m) {
  base::Error err;
  if ((err = r.str("ruleId", m.RuleID)) || (err = r.integer("severity", m.Severity)) ||
      (err = r.str("message", m.Message)) || (err = r.integer("line", m.Line)) ||
      (err = r.integer("column", m.Column)) || (err = r.integer("endLine", m.EndLine)) ||
      (err = r.integer("endColumn", m.EndColumn))) {
    return err;
  }
  return {};
}

// A report without "messages" is accepted and adds no findings. When the key is there, the same
// element loop runs one level down with the path of this file's list as its prefix, so an error
// tells which message of which file was wrong.
base::Error readESLintFile(const base::ObjectReader& r, eslintFileReport& report) {
  if (base::Error err = r.str("filePath", report.FilePath)) return err;
  const base::Json* messages = r.find("messages");
  if (!messages) return {};
  if (!messages->is_array()) return base::fieldTypeError(r.path("messages"), *messages, "[]eslintMessage");
  return readElements(*messages, r.path("messages"), "eslintMessage", report.Messages, readESLintMessage);
}

// A missing location is no error: row and column stay 0. The key is a parameter because "location"
// and "end_location" have the same shape, and it also goes into the error path.
base::Error readRuffLocation(const base::ObjectReader& r, std::string_view key, ruffLocation& out) {
  const base::Json* v = r.find(key);
  if (!v) return {};
  if (!v->is_object()) return base::fieldTypeError(r.path(key), *v, "ruffLocation");
  const base::ObjectReader location(*v, r.path(key) + ".");
  if (base::Error err = location.integer("row", out.Row)) return err;
  return location.integer("column", out.Column);
}

// The two locations are read independently, so a finding may have a start and no end.
base::Error readRuffFinding(const base::ObjectReader& r, ruffFinding& f) {
  base::Error err;
  if ((err = r.str("code", f.Code)) || (err = r.str("message", f.Message)) || (err = r.str("filename", f.Filename)) ||
      (err = readRuffLocation(r, "location", f.Location)) ||
      (err = readRuffLocation(r, "end_location", f.EndLocation))) {
    return err;
  }
  return {};
}

}  // namespace

base::Result<std::vector<diagnostic>> parseESLintReport(const workspaceState& workspace,
                                                        std::string_view stdoutText) {
  base::Result<base::Json> doc = decodeArray(stdoutText, "[]eslintFileReport");
  if (!doc.ok()) return base::wrap(doc.error(), "decode eslint output");
  std::vector<eslintFileReport> reports;
  // The empty prefix makes top-level positions start at "[0]". On an error `reports` is discarded
  // with whatever it had gathered.
  if (base::Error err = readElements(*doc, "", "eslintFileReport", reports, readESLintFile)) {
    return base::wrap(err, "decode eslint output");
  }
  std::vector<diagnostic> found;
  for (const eslintFileReport& report : reports) {
    // ESLint gives the path once per file, so it is repeated for each message: two files with 2
    // and 3 messages give 5 findings, in report order. An absent severity is 0 and therefore a
    // "warning".
    for (const eslintMessage& m : report.Messages) {
      found.push_back(newDiagnostic(workspace, "eslint", m.Severity >= 2 ? "error" : "warning", m.RuleID, m.Message,
                                    report.FilePath, m.Line, m.Column, m.EndLine, m.EndColumn));
    }
  }
  return found;
}

base::Result<std::vector<diagnostic>> parseRuffReport(const workspaceState& workspace, std::string_view stdoutText) {
  base::Result<base::Json> doc = decodeArray(stdoutText, "[]ruffFinding");
  if (!doc.ok()) return base::wrap(doc.error(), "decode ruff output");
  std::vector<ruffFinding> findings;
  if (base::Error err = readElements(*doc, "", "ruffFinding", findings, readRuffFinding)) {
    return base::wrap(err, "decode ruff output");
  }
  std::vector<diagnostic> found;
  // One record gives exactly one finding, so the final size is known here, unlike with ESLint's
  // nested lists.
  found.reserve(findings.size());
  for (const ruffFinding& f : findings) {
    found.push_back(newDiagnostic(workspace, "ruff", "warning", f.Code, f.Message, f.Filename, f.Location.Row,
                                  f.Location.Column, f.EndLocation.Row, f.EndLocation.Column));
  }
  return found;
}

}  // namespace devtools
