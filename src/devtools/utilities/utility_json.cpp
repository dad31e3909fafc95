// The "json" utility domain: parse, then write again through the canonical
// writer (sorted keys, HTML-safe escapes, double-precision numbers where a
// double keeps the number's value, the number as given where it would not),
// compact or indented, or only report that the text is valid.
#include <cstddef>
#include <vector>

#include "base/json.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

// Bytes of line breaks and indentation that the two-space indented form adds
// to a value: one line per element of a non-empty container and one for its
// closing bracket. Walked with an explicit stack (documents may nest 10000
// deep); the count stops as soon as it passes `cap`.
std::size_t indentationBytes(const base::Json& root, std::size_t cap) {
  struct Pending {
    const base::Json* value;
    std::size_t depth;
  };
  std::vector<Pending> stack{{&root, 0}};
  std::size_t total = 0;
  while (!stack.empty() && total <= cap) {
    const Pending top = stack.back();
    stack.pop_back();
    if (!top.value->is_structured() || top.value->empty()) continue;
    const std::size_t n = top.value->size();
    total += n * (1 + 2 * (top.depth + 1)) + 1 + 2 * top.depth;
    if (top.value->is_object()) {
      for (const auto& member : *top.value->get_ptr<const base::Json::object_t*>()) {
        if (member.second.is_structured()) stack.push_back({&member.second, top.depth + 1});
      }
    } else {
      for (const auto& element : *top.value->get_ptr<const base::Json::array_t*>()) {
        if (element.is_structured()) stack.push_back({&element, top.depth + 1});
      }
    }
  }
  return total;
}

}  // namespace

base::Result<utilityOutput> jsonUtility(std::string_view operation, std::string_view input) {
  // Parsed before the operation is looked at: invalid JSON is an error for
  // every operation, never a "valid": false.
  auto parsed = base::parseJsonKeepingNumbers(input);
  if (!parsed.ok()) return base::wrap(parsed.error(), "invalid JSON");

  if (operation == "format" || operation == "pretty") {
    if (indentationBytes(*parsed, maxUtilityOutputBytes) > maxUtilityOutputBytes) {
      return base::errorf("formatted JSON would exceed {} bytes", maxUtilityOutputBytes);
    }
    auto text = base::encodeJsonIndent(*parsed);
    if (!text.ok()) return text.error();
    return utilityOutput{"output", std::move(*text)};
  }
  if (operation == "minify") {
    auto text = base::encodeJson(*parsed);
    if (!text.ok()) return text.error();
    return utilityOutput{"output", std::move(*text)};
  }
  if (operation == "validate") return utilityOutput{"valid", true};
  return base::Error::make("json operation must be format, minify, or validate");
}

}  // namespace devtools
