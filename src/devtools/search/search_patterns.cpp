// Pattern building and the language filter's extension table.
#include "devtools/search/search_patterns.h"

#include <array>
#include <utility>

#include "devtools/search/code_search.h"
#include "devtools/workspace/project_detection.h"

namespace devtools {

std::string quoteRegexMeta(std::string_view text) {
  // Only these: ripgrep's engine refuses escapes of other punctuation.
  constexpr std::string_view special = "\\.+*?()|[]{}^$";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string symbolPattern(std::string_view name) {
  return R"(\b(?:func|type|class|interface|struct|enum|def|fn|trait|const|let|var)\s+)" + quoteRegexMeta(name) +
         R"(\b)";
}

std::string languageExtension(std::string_view language) {
  std::string value = lowerCaseName(language);
  if (!value.empty() && value.front() == '.') value.erase(0, 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> names = {{
      {"go", "go"}, {"golang", "go"}, {"js", "js"}, {"javascript", "js"}, {"ts", "ts"}, {"typescript", "ts"},
      {"py", "py"}, {"python", "py"}, {"rs", "rs"}, {"rust", "rs"}, {"kt", "kt"}, {"kotlin", "kt"},
      {"cs", "cs"}, {"csharp", "cs"}, {"c++", "cpp"}, {"cpp", "cpp"}, {"java", "java"},
  }};
  for (const auto& [name, extension] : names) {
    if (value == name) return std::string(extension);
  }
  return value;
}

}  // namespace devtools
