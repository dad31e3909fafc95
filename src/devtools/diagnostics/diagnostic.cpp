// Making findings (paths, message, range and fingerprint), severity words,
// and the JSON form of findings in both directions.
#include "devtools/diagnostics/diagnostic.h"

#include <limits>
#include <utility>

#include "base/hash.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {
namespace {

// The start column plus one without overflowing.
int64_t nextColumn(int64_t column) {
  return column == std::numeric_limits<int64_t>::max() ? column : column + 1;
}

void writePosition(base::JsonWriter& w, const diagnosticPosition& position) {
  w.beginObject();
  w.key("line");
  w.number(static_cast<double>(position.Line));
  w.key("column");
  w.number(static_cast<double>(position.Column));
  w.endObject();
}

base::Error readPosition(const base::ObjectReader& r, std::string_view key, diagnosticPosition& out) {
  const base::Json* v = r.find(key);
  if (!v) return {};
  if (!v->is_object()) return base::fieldTypeError(r.path(key), *v, "diagnosticPosition");
  base::ObjectReader position(*v, r.path(key) + ".");
  if (base::Error err = position.integer("line", out.Line)) return err;
  return position.integer("column", out.Column);
}

}  // namespace

void writeJson(base::JsonWriter& w, const diagnostic& d) {
  w.beginObject();
  w.key("id");
  w.string(d.ID);
  w.key("source");
  w.string(d.Source);
  w.key("severity");
  w.string(d.Severity);
  if (!d.Code.empty()) {
    w.key("code");
    w.string(d.Code);
  }
  w.key("message");
  w.string(d.Message);
  if (!d.Path.empty()) {
    w.key("path");
    w.string(d.Path);
  }
  if (!d.AbsolutePath.empty()) {
    w.key("absolute_path");
    w.string(d.AbsolutePath);
  }
  w.key("range");
  w.beginObject();
  w.key("start");
  writePosition(w, d.Range.Start);
  w.key("end");
  writePosition(w, d.Range.End);
  w.endObject();
  if (!d.Tags.empty()) {
    w.key("tags");
    w.stringList(d.Tags);
  }
  w.key("fingerprint");
  w.string(d.Fingerprint);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const std::vector<diagnostic>& list) {
  if (list.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const diagnostic& d : list) writeJson(w, d);
  w.endArray();
}

base::Result<diagnostic> diagnosticFromJson(const base::Json& value) {
  diagnostic d;
  if (value.is_null()) return d;
  if (!value.is_object()) return base::recordTypeError("diagnostic", value);
  const base::ObjectReader r(value);
  base::Error err;
  if ((err = r.str("id", d.ID)) || (err = r.str("source", d.Source)) || (err = r.str("severity", d.Severity)) ||
      (err = r.str("code", d.Code)) || (err = r.str("message", d.Message)) || (err = r.str("path", d.Path)) ||
      (err = r.str("absolute_path", d.AbsolutePath)) || (err = r.strings("tags", d.Tags)) ||
      (err = r.str("fingerprint", d.Fingerprint))) {
    return err;
  }
  if (const base::Json* range = r.find("range")) {
    if (!range->is_object()) return base::fieldTypeError("range", *range, "diagnosticRange");
    const base::ObjectReader rr(*range, "range.");
    if ((err = readPosition(rr, "start", d.Range.Start)) || (err = readPosition(rr, "end", d.Range.End))) return err;
  }
  return d;
}

std::string normalizeSeverity(std::string_view severity) {
  const std::string word = lowerCaseText(base::trimSpace(severity));
  if (word == "note" || word == "hint" || word == "info" || word == "information") return "info";
  if (word == "warn" || word == "warning") return "warning";
  return "error";
}

diagnostic newDiagnostic(const workspaceState& workspace, std::string_view source, std::string_view severity,
                         std::string_view code, std::string_view message, std::string_view path, int64_t line,
                         int64_t column, int64_t endLine, int64_t endColumn) {
  std::string absolute = base::isAbsPath(path) ? std::string(path) : base::joinPath(workspace.Root, path);
  if (base::Result<std::string> made = base::absPath(absolute); made.ok()) {
    absolute = std::move(*made);
  } else {
    absolute = base::cleanPath(absolute);
  }
  std::string relative;
  if (base::Result<std::string> rel = base::relPath(workspace.Root, absolute); rel.ok() && !base::relativePathLeavesBase(*rel)) {
    relative = std::move(*rel);
  } else {
    relative = base::baseName(absolute);
  }

  diagnostic d;
  d.Source = std::string(source);
  d.Severity = normalizeSeverity(severity);
  d.Code = std::string(code);
  d.Message = collapseWhiteSpace(message);
  d.Fingerprint = base::stableID({workspace.ID, d.Source, d.Code, lowerCaseText(relative), d.Message});
  d.ID = d.Fingerprint;
  d.Path = std::move(relative);
  d.AbsolutePath = std::move(absolute);

  const int64_t startLine = line < 1 ? 1 : line;
  const int64_t startColumn = column < 1 ? 1 : column;
  d.Range.Start = {startLine, startColumn};
  d.Range.End = {endLine < startLine ? startLine : endLine, endColumn < 1 ? nextColumn(startColumn) : endColumn};
  return d;
}

}  // namespace devtools
