// The canonical JSON writer: compact or two-space indented output, commas
// and indentation tracked without a stack, generic values walked without
// recursion, numbers in shortest round-trip form, non-finite numbers refused.
#include <cmath>
#include <cstddef>

#include "base/float_digits.h"
#include "base/json.h"

namespace base {

// Turns a tree of generic values, or a series of direct calls, into JSON text appended to a string
// the caller owns. value() walks the tree and calls the same begin, key, scalar and end methods
// that direct users call, and these place commas, line breaks and indentation through
// beforeValue(). Depth, a first-in-container flag and an after-key flag are the layout state they
// share. The first failure is kept in the writer and turns the later calls into no-ops, so the
// output may stop midway; the encode functions check for it and then return the error instead of
// the text.
Error appendJsonNumber(std::string& out, double value) {
  if (std::isnan(value)) return Error::make("json: unsupported value: NaN");
  if (std::isinf(value)) {
    return Error::make(value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  }
  // A true result means the value has already been written, so the digit search below is skipped.
  if (detail::appendSmallInteger(out, value)) return {};
  detail::DecimalDigits digits = detail::shortestDigits(value);
  double magnitude = std::fabs(value);
  // Zero has to be excluded by hand, since it lies below 1e-6 but belongs in plain form. The
  // bounds make 1e-6 plain and 1e21 exponential.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // "1e-7", "1e+21": the exponent without leading zeros.
    detail::appendExponentForm(out, digits, 1);
  } else {
    detail::appendPlainDecimal(out, digits);
  }
  return {};
}

JsonWriter::JsonWriter(std::string& out, bool indent) : out_(out), indent_(indent) {}

void JsonWriter::newline() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(2 * depth_), ' ');
}

// Separates the coming value from its predecessor. After a key the separator
// was already written. Once any value has been written in a container, the
// container is known to be non-empty, which is all a close needs to know.
void JsonWriter::beforeValue() {
  // key() already ran the separator logic and cleared first_, so its value must add neither a
  // comma nor a line break.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) out_ += ',';
  if (indent_) newline();
  first_ = false;
}

void JsonWriter::beginObject() {
  if (error_) return;
  beforeValue();
  out_ += '{';
  ++depth_;
  first_ = true;
}

void JsonWriter::endObject() {
  if (error_) return;
  // Depth drops before the line break so that the bracket lines up with the line that opened it.
  // An empty object still has first_ set and stays on one line as {}.
  --depth_;
  if (!first_ && indent_) newline();
  out_ += '}';
  // The closed object is itself a value in its parent, so the parent cannot be empty. In
  // {"a":{},"b":1} this is what puts the comma before "b".
  first_ = false;
}

void JsonWriter::beginArray() {
  if (error_) return;
  beforeValue();
  out_ += '[';
  ++depth_;
  first_ = true;
}

void JsonWriter::endArray() {
  if (error_) return;
  --depth_;
  if (!first_ && indent_) newline();
  out_ += ']';
  first_ = false;
}

void JsonWriter::key(std::string_view name) {
  if (error_) return;
  beforeValue();
  appendJsonString(out_, name);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  if (error_) return;
  beforeValue();
  appendJsonString(out_, text);
}

void JsonWriter::number(double value) {
  if (error_) return;
  if (!std::isfinite(value)) {
    // The error is stored before any separator is written, so a refused number leaves no dangling
    // comma.
    error_ = appendJsonNumber(out_, value);
    return;
  }
  beforeValue();
  appendJsonNumber(out_, value).ignore();
}

void JsonWriter::boolean(bool value) {
  if (error_) return;
  beforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  if (error_) return;
  beforeValue();
  out_ += "null";
}

void JsonWriter::stringList(const std::vector<std::string>& items) {
  // An empty list is an unfilled one and is written as null.
  if (items.empty()) {
    null();
    return;
  }
  beginArray();
  for (const auto& item : items) string(item);
  endArray();
}

void JsonWriter::value(const Json& generic) {
  // Containers still open, each with its next member; walked with an
  // explicit stack so that depth costs heap, not call stack.
  struct Frame {
    // Non-null for an object frame, and null for an array frame, which uses the array and
    // nextIndex instead.
    const Json::object_t* object;
    Json::object_t::const_iterator nextMember;
    const Json::array_t* array;
    std::size_t nextIndex;
  };
  std::vector<Frame> open;
  // Points into the caller's tree and not into the stack, so it stays valid when the vector grows.
  const Json* node = &generic;
  while (node != nullptr) {
    switch (node->type()) {
      case Json::value_t::object: {
        const auto& members = *node->get_ptr<const Json::object_t*>();
        beginObject();
        if (members.empty()) {
          endObject();
        } else {
          open.push_back(Frame{&members, members.begin(), nullptr, 0});
        }
        break;
      }
      case Json::value_t::array: {
        const auto& elements = *node->get_ptr<const Json::array_t*>();
        beginArray();
        if (elements.empty()) {
          endArray();
        } else {
          open.push_back(Frame{nullptr, {}, &elements, 0});
        }
        break;
      }
      case Json::value_t::string:
        string(*node->get_ptr<const Json::string_t*>());
        break;
      case Json::value_t::boolean:
        boolean(*node->get_ptr<const Json::boolean_t*>());
        break;
      case Json::value_t::number_float:
        number(*node->get_ptr<const Json::number_float_t*>());
        break;
      case Json::value_t::number_integer:
        // Integers take the same path as floats, so a stored 5 and a stored 5.0 are written alike.
        number(static_cast<double>(*node->get_ptr<const Json::number_integer_t*>()));
        break;
      case Json::value_t::number_unsigned:
        number(static_cast<double>(*node->get_ptr<const Json::number_unsigned_t*>()));
        break;
      case Json::value_t::null:
        null();
        break;
      case Json::value_t::binary:
        if (isEmbeddedRecord(*node)) {
          const auto& bytes = node->get_binary();
          embeddedRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else if (!error_) {
          error_ = Error::make("json: unsupported type: binary");
        }
        break;
      case Json::value_t::discarded:
        if (!error_) error_ = Error::make("json: unsupported value: discarded");
        break;
    }
    if (error_) return;

    // Finds the next value, closing containers that are used up. After the 1 in {"a":[1]} the
    // array closes, then the object, and the empty stack ends the walk.
    node = nullptr;
    while (node == nullptr && !open.empty()) {
      Frame& top = open.back();
      if (top.object != nullptr) {
        if (top.nextMember != top.object->end()) {
          key(top.nextMember->first);
          node = &top.nextMember->second;
          // Advanced before the child is visited, because this frame is next looked at only once
          // the child is finished.
          ++top.nextMember;
        } else {
          endObject();
          open.pop_back();
        }
      } else if (top.nextIndex < top.array->size()) {
        node = &(*top.array)[top.nextIndex++];
      } else {
        endArray();
        open.pop_back();
      }
    }
  }
}

Result<std::string> encodeJson(const Json& value) {
  std::string out;
  JsonWriter writer(out);
  writer.value(value);
  if (writer.error()) return writer.error();
  return out;
}

Result<std::string> encodeJsonIndent(const Json& value) {
  std::string out;
  JsonWriter writer(out, true);
  writer.value(value);
  if (writer.error()) return writer.error();
  return out;
}

}  // namespace base
