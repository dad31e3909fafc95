// Writing a patch's file header the way git writes its own.
#include "devtools/quality/patch_header.h"

#include <fmt/format.h>

namespace devtools {
namespace {

bool needsQuotes(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') return true;
  }
  return false;
}

// git's quote_c_style.
std::string quoted(std::string_view name) {
  if (!needsQuotes(name)) return std::string(name);
  std::string out = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\{:03o}", byte);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string patchFileHeader(std::string_view relativePath) {
  const std::string before = quoted("a/" + std::string(relativePath));
  const std::string after = quoted("b/" + std::string(relativePath));
  const std::string_view end = relativePath.find(' ') == std::string_view::npos ? "" : "\t";
  return fmt::format("diff --git {} {}\n--- {}{}\n+++ {}{}\n", before, after, before, end, after, end);
}

}  // namespace devtools
