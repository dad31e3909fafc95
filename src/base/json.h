// Generic JSON values and the one canonical writer used for every JSON text
// the system emits. Generic values hold every number as a double; the writer
// sorts object keys in byte order (nlohmann::json's std::map does that),
// escapes "<", ">", "&", U+2028 and U+2029, replaces invalid UTF-8 with
// U+FFFD, writes numbers in shortest round-trip form and refuses NaN and
// infinities.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace base {

using Json = nlohmann::json;

// Deeper documents are refused when parsing, so nothing recursive can run out
// of stack on hostile input.
inline constexpr int maxJsonDepth = 10000;

// Parses one JSON text (surrounding white space allowed, nothing else after
// it). Every number becomes a double. Errors read "parse error at ...",
// "exceeded max depth" and so on; an empty or truncated text has kind
// unexpectedEndOfInput.
Result<Json> parseJson(std::string_view text);
// Like parseJson, for rewriting a document without changing its data: a
// number whose value the writer's shortest double form would change (an
// integer beyond 2^53 that no double holds, more digits than a double
// keeps) is kept as its own text, embedded like a record (below), and so
// written back as given. Every other number is a double as above.
Result<Json> parseJsonKeepingNumbers(std::string_view text);

// Streaming writer. Records write their keys in their own declared order;
// generic values (`value`) write object keys in byte order. The first
// encoding error (a non-finite number) is kept and later writes are ignored.
class JsonWriter {
 public:
  // `indent` selects the two-space indented form ("key": value, one element
  // per line, empty containers as {} and []); otherwise compact.
  explicit JsonWriter(std::string& out, bool indent = false);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  void number(double value);
  void boolean(bool value);
  void null();
  void value(const Json& generic);
  // An array of strings; an empty list counts as never filled and is
  // written as null.
  void stringList(const std::vector<std::string>& items);

  // First encoding error, or an absent error.
  const Error& error() const { return error_; }

 private:
  void beforeValue();
  void newline();
  // Writes an embedded record's compact JSON, re-indented when indenting.
  void embeddedRecord(std::string_view compact);

  std::string& out_;
  bool indent_;
  int depth_ = 0;
  bool first_ = true;      // no element yet in the current container
  bool afterKey_ = false;  // a key was written and awaits its value
  Error error_;
};

// A record embedded in a generic value: the record's compact JSON as its own
// writer produced it, carried as a binary value of a reserved subtype, so
// that its keys keep their declared order wherever the value is written
// (generic objects write theirs in byte order). The text must be one
// complete JSON value from a JsonWriter.
Json embedRecordJson(std::string compactJson);
// Whether the value is such an embedded record.
bool isEmbeddedRecord(const Json& value);
// The embedded record's text, parsed into a generic value (key order lost).
Result<Json> embeddedRecordValue(const Json& value);

// A record (anything with a writeJson overload) embedded as above.
template <typename Record>
Result<Json> recordJson(const Record& record) {
  std::string out;
  JsonWriter w(out);
  writeJson(w, record);
  if (w.error()) return w.error();
  return embedRecordJson(std::move(out));
}

// Canonical compact form of a generic value.
Result<std::string> encodeJson(const Json& value);
// Canonical two-space indented form of a generic value.
Result<std::string> encodeJsonIndent(const Json& value);

// Appends `text` as a JSON string literal with the canonical escapes.
void appendJsonString(std::string& out, std::string_view text);
// Appends a finite number in the canonical JSON form: shortest round-trip
// digits, plain decimal when 1e-6 <= |v| < 1e21, otherwise exponent form
// such as 1e+21 or 1e-7. Returns an error for NaN and infinities.
Error appendJsonNumber(std::string& out, double value);

// The default text form of a value: strings unchanged, true/false, numbers
// shortest with exponent form (1e+06) when the decimal exponent is below -4
// or 6 or more, lists "[a b]", maps "map[k:v …]" in key order, null "<nil>".
std::string textForm(const Json& value);
// The default text form of one number (as above).
std::string formatNumberText(double value);

}  // namespace base
