// Source lines read from disk, one read per file.
#include "devtools/diagnostics/source_lines.h"

#include "devtools/workspace/project_files.h"

namespace devtools {

std::optional<std::string_view> sourceLines::line(const std::string& path, int64_t number) {
  auto found = files_.find(path);
  if (found == files_.end()) found = files_.emplace(path, readProjectFile(path)).first;
  if (!found->second || number < 1) return std::nullopt;
  std::string_view rest = *found->second;
  for (int64_t i = 1; i < number; ++i) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(nl + 1);
  }
  if (rest.empty()) return std::nullopt;  // past the last line
  std::string_view text = rest.substr(0, rest.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace devtools
