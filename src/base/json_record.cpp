// Records embedded in generic values: kept as the compact JSON their own
// writer made, copied through unchanged in compact output and re-indented
// token by token in indented output, so their key order survives.
#include <cstdint>

#include "base/json.h"

namespace base {
namespace {

// Subtype of the binary values that carry an embedded record ('R').
constexpr std::uint64_t embeddedRecordSubtype = 0x52;

// The end of the string literal that begins at `pos` (just past its quote).
std::size_t stringEnd(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

Json embedRecordJson(std::string compactJson) {
  Json::binary_t::container_type bytes(compactJson.begin(), compactJson.end());
  return Json::binary(std::move(bytes), embeddedRecordSubtype);
}

bool isEmbeddedRecord(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == embeddedRecordSubtype;
}

Result<Json> embeddedRecordValue(const Json& value) {
  if (!isEmbeddedRecord(value)) return Error::make("json: not an embedded record");
  const auto& bytes = value.get_binary();
  return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void JsonWriter::embeddedRecord(std::string_view compact) {
  if (error_) return;
  if (!indent_) {
    beforeValue();
    out_.append(compact);
    return;
  }
  // The text came from a compact writer: no white space between tokens, and
  // every string literal already escaped canonically.
  std::size_t i = 0;
  while (i < compact.size() && !error_) {
    const char c = compact[i];
    switch (c) {
      case '{':
        beginObject();
        ++i;
        break;
      case '}':
        endObject();
        ++i;
        break;
      case '[':
        beginArray();
        ++i;
        break;
      case ']':
        endArray();
        ++i;
        break;
      case ',':
        ++i;
        break;
      case '"': {
        const std::size_t end = stringEnd(compact, i);
        beforeValue();
        out_.append(compact.substr(i, end - i));
        i = end;
        if (i < compact.size() && compact[i] == ':') {
          out_ += ": ";
          afterKey_ = true;
          ++i;
        }
        break;
      }
      default: {
        std::size_t end = i;
        while (end < compact.size() && compact[end] != ',' && compact[end] != '}' && compact[end] != ']') ++end;
        beforeValue();
        out_.append(compact.substr(i, end - i));
        i = end;
        break;
      }
    }
  }
}

}  // namespace base
