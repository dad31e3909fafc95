// The "json" domain of run_utility on arbitrary text, and the parser and
// canonical writer under it. Besides never crashing:
//  - keeping numbers changes no verdict: a text parses either way or not at all;
//  - what "minify" writes is a fixed point (read keeping numbers and written
//    again, it comes back byte for byte) and holds the same values as the
//    input read as doubles;
//  - "format" holds the same document as "minify";
//  - a document read as doubles that can be written reads back the same;
//  - the tool's answer is the domain's answer for the trimmed input.
// Values are compared through their canonical text, which keeps deep
// documents off the stack. The first byte picks the operation and whether
// the call goes through the whole tool; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/json.h"
#include "base/paths.h"
#include "devtools/utilities/utility_domains.h"
#include "devtools/utilities/utility_operations.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

std::string canonical(const base::Json& value) {
  auto text = base::encodeJson(value);
  return text.ok() ? *text : "!" + text.error().text();
}

// The text the domain wrote, read back as doubles and keeping numbers.
void checkWritten(const std::string& written, const std::string& plainText, const std::string* minified) {
  auto reread = base::parseJsonKeepingNumbers(written);
  check(reread.ok());
  auto asDoubles = base::parseJson(written);
  check(asDoubles.ok());
  check(canonical(*asDoubles) == plainText);
  if (minified != nullptr) {
    check(canonical(*reread) == *minified);
  } else {
    check(canonical(*reread) == written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view operations[] = {"format", "minify", "validate", "pretty", "MiniFy", "query"};
  const std::string_view operation = operations[(data[0] & 0x7f) % std::size(operations)];
  const bool wholeTool = (data[0] & 0x80) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  auto kept = base::parseJsonKeepingNumbers(input);
  auto plain = base::parseJson(input);
  check(kept.ok() == plain.ok());
  const std::string plainText = plain.ok() ? canonical(*plain) : std::string();
  if (plain.ok() && plainText[0] != '!') {
    // Shortest round-trip numbers read back as the same doubles.
    auto reread = base::parseJson(plainText);
    check(reread.ok());
    check(canonical(*reread) == plainText);
  }

  if (wholeTool) {
    const base::Json args = base::Json::object(
        {{"domain", "json"}, {"operation", std::string(operation)}, {"input", std::string(input)}});
    const pluginsdk::ToolOutcome outcome = devtools::runUtility(base::background(), args);
    std::string lowered(operation);
    for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    auto direct = devtools::jsonUtility(lowered, base::trimSpace(input));
    check(outcome.error.ok() == direct.ok());
    if (direct.ok()) {
      check(outcome.value.has_value() && outcome.value->Success && outcome.value->Data.has_value());
      check(canonical(outcome.value->Data->at(direct->key)) == canonical(direct->value));
    }
    return 0;
  }

  auto direct = devtools::jsonUtility(operation, input);
  if (!kept.ok()) {
    // Invalid JSON fails every operation, validation included.
    check(!direct.ok());
    return 0;
  }
  const std::string minified = canonical(*kept);
  if (operation == "validate") {
    check(direct.ok() && direct->key == "valid" && direct->value == true);
  } else if (operation == "minify") {
    check(direct.ok() == (minified[0] != '!'));
    if (direct.ok()) checkWritten(direct->value.get<std::string>(), plainText, nullptr);
  } else if (operation == "format" || operation == "pretty") {
    // Formatting may be refused for its size, never with a different result.
    if (direct.ok()) {
      check(direct->key == "output" && minified[0] != '!');
      checkWritten(direct->value.get<std::string>(), plainText, &minified);
    }
  } else {
    check(!direct.ok());
  }
  return 0;
}
