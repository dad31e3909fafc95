// The default text form of generic values: what "%v" shows for them in
// messages and identifiers ("map[a:1 b:[x <nil>]]", "1e+06").
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/float_digits.h"
#include "base/json.h"

namespace base {

// Renders a JSON value as text. textForm walks objects and arrays with a stack of its own and
// hands the leaves to appendScalar, which sends numbers of every kind through formatNumberText as
// doubles. An embedded record is parsed and passed back to textForm, so records nested in records
// do use the call stack.
std::string formatNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  std::string out;
  if (std::fabs(value) < 1e6 && detail::appendSmallInteger(out, value)) return out;
  detail::DecimalDigits digits = detail::shortestDigits(value);
  // The power of ten of the first digit: 123456.5 has 5 and prints plainly, 1234567 has 6 and
  // takes the exponent form.
  int exponent = digits.point - 1;
  if (exponent < -4 || exponent >= 6) {
    detail::appendExponentForm(out, digits, 2);
  } else {
    detail::appendPlainDecimal(out, digits);
  }
  return out;
}

namespace {

void appendScalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      out += *value.get_ptr<const Json::string_t*>();
      break;
    case Json::value_t::boolean:
      out += *value.get_ptr<const Json::boolean_t*>() ? "true" : "false";
      break;
    case Json::value_t::number_float:
      out += formatNumberText(*value.get_ptr<const Json::number_float_t*>());
      break;
    case Json::value_t::number_integer:
      // Integers follow the double's rules too: 1000000 prints as "1e+06", and beyond 2^53 the
      // nearest double is what shows.
      out += formatNumberText(static_cast<double>(*value.get_ptr<const Json::number_integer_t*>()));
      break;
    case Json::value_t::number_unsigned:
      out += formatNumberText(static_cast<double>(*value.get_ptr<const Json::number_unsigned_t*>()));
      break;
    case Json::value_t::binary: {
      if (isEmbeddedRecord(value)) {
        Result<Json> parsed = embeddedRecordValue(value);
        out += parsed.ok() ? textForm(*parsed) : std::string("<nil>");
        break;
      }
      // Shown as a byte list, the way a byte slice prints.
      out += '[';
      bool first = true;
      for (auto byte : value.get_binary()) {
        if (!first) out += ' ';
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      break;
    }
    case Json::value_t::null:
    case Json::value_t::discarded:
    // textForm opens containers itself, so these two cases only complete the switch.
    case Json::value_t::object:
    case Json::value_t::array:
      out += "<nil>";
      break;
  }
}

}  // namespace

std::string textForm(const Json& value) {
  // Open containers with their next member; an explicit stack keeps deep
  // values off the call stack.
  struct Frame {
    // Exactly one of `object` and `array` is set, and it tells which of the two positions counts.
    const Json::object_t* object;
    Json::object_t::const_iterator nextMember;
    const Json::array_t* array;
    std::size_t nextIndex;
  };
  std::string out;
  std::vector<Frame> open;
  const Json* node = &value;
  while (node != nullptr) {
    if (node->is_object()) {
      const auto& members = *node->get_ptr<const Json::object_t*>();
      out += "map[";
      open.push_back(Frame{&members, members.begin(), nullptr, 0});
    } else if (node->is_array()) {
      out += '[';
      open.push_back(Frame{nullptr, {}, node->get_ptr<const Json::array_t*>(), 0});
    } else {
      appendScalar(out, *node);
    }

    // Finds the next node: the next member of the innermost open container, or, once that is used
    // up, of the one around it. Ends with `node` set or with the stack empty, which ends the walk.
    node = nullptr;
    while (node == nullptr && !open.empty()) {
      Frame& top = open.back();
      if (top.object != nullptr) {
        if (top.nextMember != top.object->end()) {
          if (top.nextMember != top.object->begin()) out += ' ';
          out += top.nextMember->first;
          out += ':';
          node = &top.nextMember->second;
          // Advanced now, because pushing the child's frame may reallocate `open` and invalidate
          // `top`.
          ++top.nextMember;
          continue;
        }
      } else if (top.nextIndex < top.array->size()) {
        if (top.nextIndex != 0) out += ' ';
        node = &(*top.array)[top.nextIndex++];
        continue;
      }
      out += ']';
      open.pop_back();
    }
  }
  return out;
}

}  // namespace base
