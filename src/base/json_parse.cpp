// parseJson: nlohmann's strict lexer and parser driving our own SAX handler,
// which builds the generic value directly with every number as a double and
// refuses nesting deeper than maxJsonDepth before it can hurt. What the lexer
// refuses inside strings but the wire format's decoder reads as U+FFFD gets a
// second parse with it replaced, so valid text pays nothing for it. On
// request, numbers that a double would change are kept as their own text.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_parse_numbers.h"
#include "base/json_parse_strings.h"

namespace base {
namespace {

class DomBuilder {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  DomBuilder(Json& root, bool keepNumbers) : root_(root), keepNumbers_(keepNumbers) { open_.reserve(32); }

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool value) { return place(Json(value)); }
  // The lexer reports a signed integer only for text that starts with "-",
  // so a zero here was "-0", which as a double keeps its sign.
  bool number_integer(Json::number_integer_t value) {
    if (value == 0) return place(Json(-0.0));
    const auto magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return integer(static_cast<double>(value), magnitude, [value] { return std::to_string(value); });
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return integer(static_cast<double>(value), value, [value] { return std::to_string(value); });
  }
  bool number_float(Json::number_float_t value, const string_t& text) {
    if (!keepNumbers_ || detail::doubleKeepsNumber(text, value)) return place(Json(value));
    return place(embedRecordJson(asWritten(text)));
  }
  bool string(string_t& value) { return place(Json(value)); }
  bool binary(binary_t& /*value*/) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t /*elements*/) { return open(Json::value_t::object); }
  bool key(string_t& name) {
    member_ = &(*open_.back().object)[name];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*elements*/) { return open(Json::value_t::array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*lastToken*/, const nlohmann::detail::exception& ex) {
    errorPosition_ = position;
    errorText_ = ex.what();
    return false;
  }

  // Position (in characters read, end of input counting as one) and the
  // library's message of a syntax error, if there was one.
  std::size_t errorPosition() const { return errorPosition_; }
  const std::string& errorText() const { return errorText_; }
  const Error& refusal() const { return refusal_; }

 private:
  // An open container: exactly one of the two pointers is set.
  struct Open {
    Json::object_t* object;
    Json::array_t* array;
  };

  // Stores a finished value where the enclosing container expects it and
  // returns where it landed.
  Json* store(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (Json::array_t* array = open_.back().array) {
      array->push_back(std::move(value));
      return &array->back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool place(Json&& value) {
    store(std::move(value));
    return true;
  }

  // Integers up to 2^53 are doubles exactly; larger ones are kept as their
  // text when keeping numbers and the double would change them.
  template <typename TextOf>
  bool integer(double value, uint64_t magnitude, TextOf textOf) {
    if (!keepNumbers_ || magnitude <= (uint64_t{1} << 53)) return place(Json(value));
    std::string text = textOf();
    if (detail::doubleKeepsNumber(text, value)) return place(Json(value));
    return place(embedRecordJson(std::move(text)));
  }

  // The lexer writes its locale's decimal point into a number's text; the
  // text is written back with the JSON one.
  static std::string asWritten(const string_t& text) {
    std::string out = text;
    for (char& c : out) {
      if ((c < '0' || c > '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    }
    return out;
  }

  bool open(Json::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(maxJsonDepth)) return fail("exceeded max depth");
    Json* container = store(Json(type));
    if (type == Json::value_t::object) {
      open_.push_back(Open{container->get_ptr<Json::object_t*>(), nullptr});
    } else {
      open_.push_back(Open{nullptr, container->get_ptr<Json::array_t*>()});
    }
    return true;
  }

  bool fail(const char* text) {
    refusal_ = Error::make(text);
    return false;
  }

  Json& root_;
  const bool keepNumbers_;
  std::vector<Open> open_;
  Json* member_ = nullptr;  // the slot of the key just read
  Error refusal_;
  std::size_t errorPosition_ = 0;
  std::string errorText_;
};

// "[json.exception.parse_error.101] parse error at ...: ..." → the part after
// the bracketed tag, without a final full stop.
std::string plainMessage(std::string text) {
  if (text.rfind("[json.exception.", 0) == 0) {
    std::size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// One run of the strict lexer and parser over the text.
Result<Json> parseStrictly(std::string_view text, bool keepNumbers) {
  Json root;
  DomBuilder builder(root, keepNumbers);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return Error::make(plainMessage(ex.what()));
  }
  if (ok) return root;
  if (builder.refusal()) return builder.refusal();
  // The lexer counts the end of input as one character read, so an error
  // found past the last byte means the text stopped in the middle of a value.
  if (builder.errorPosition() > text.size()) {
    return Error::make("unexpected end of JSON input", ErrorKind::unexpectedEndOfInput);
  }
  return Error::make(plainMessage(builder.errorText()));
}

Result<Json> parseText(std::string_view text, bool keepNumbers) {
  // nlohmann skips a leading byte order mark; a JSON text must not have one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error::make("parse error at line 1, column 1: invalid character: byte order mark");
  }
  // The lexer takes a NUL byte for the end of input and would accept "[]\0x";
  // a raw NUL is valid nowhere in a JSON text (not even inside a string).
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return Error::make(fmt::format("parse error at offset {}: invalid character '\\x00'", nul));
  }
  Result<Json> parsed = parseStrictly(text, keepNumbers);
  if (parsed.ok()) return parsed;
  // Everything before the first error was well formed, so a second parse
  // either passes where the replacement was made or stops at the same error.
  if (std::optional<std::string> readable = detail::withUndecodableStringsReplaced(text)) {
    return parseStrictly(*readable, keepNumbers);
  }
  return parsed;
}

}  // namespace

Result<Json> parseJson(std::string_view text) { return parseText(text, false); }

Result<Json> parseJsonKeepingNumbers(std::string_view text) { return parseText(text, true); }

}  // namespace base
