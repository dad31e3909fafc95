// One finding of a checker in the uniform shape every diagnostic run
// returns: a source, a normalised severity, an optional rule code, a message
// with collapsed white space, a path relative to the workspace root, a
// 1-based range and a fingerprint that stays the same while the finding moves
// inside its file (line, column and severity are not part of it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

struct diagnosticPosition {
  int64_t Line = 0;    // from 1
  int64_t Column = 0;  // from 1
  bool operator==(const diagnosticPosition&) const = default;
};

struct diagnosticRange {
  diagnosticPosition Start{};
  diagnosticPosition End{};
  bool operator==(const diagnosticRange&) const = default;
};

struct diagnostic {
  std::string ID{};  // equal to the fingerprint
  std::string Source{};
  std::string Severity{};  // "error", "warning" or "info"
  std::string Code{};
  std::string Message{};
  std::string Path{};          // relative to the workspace root, or the last element outside it
  std::string AbsolutePath{};  // absolute and cleaned
  diagnosticRange Range{};
  std::vector<std::string> Tags{};
  std::string Fingerprint{};  // 64 lower-case hex digits
  bool operator==(const diagnostic&) const = default;
};

// {"id", "source", "severity", "code"?, "message", "path"?, "absolute_path"?,
// "range": {"start": {"line", "column"}, "end": {...}}, "tags"?, "fingerprint"};
// the marked keys are left out when empty.
void writeJson(base::JsonWriter& w, const diagnostic& d);
// A list of diagnostics; an empty list is written as null.
void writeJson(base::JsonWriter& w, const std::vector<diagnostic>& list);
// Reads the JSON form back (unknown keys ignored).
base::Result<diagnostic> diagnosticFromJson(const base::Json& value);

// "note", "hint", "info", "information" → "info"; "warn", "warning" →
// "warning"; anything else, the empty text included → "error". Trimmed and
// compared without regard to letter case.
std::string normalizeSeverity(std::string_view severity);

// Builds a finding: a relative `path` is joined to the workspace root (not
// the component's); the message's white space is collapsed; line and column
// below 1 become 1, an end line before the start line becomes the start
// line, and an end column below 1 becomes the start column plus 1.
diagnostic newDiagnostic(const workspaceState& workspace, std::string_view source, std::string_view severity,
                         std::string_view code, std::string_view message, std::string_view path, int64_t line,
                         int64_t column, int64_t endLine, int64_t endColumn);

}  // namespace devtools
