// The gofmt -l reader.
#include "devtools/diagnostics/gofmt_listing.h"

#include <limits>
#include <set>

#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {

std::vector<std::string> gofmtListedFiles(std::string_view listing, const std::vector<std::string>& given) {
  std::set<std::string, std::less<>> named;
  forEachOutputLine(listing, std::numeric_limits<std::size_t>::max(),
                    [&](std::string_view line) { named.emplace(line); });
  std::vector<std::string> listed;
  for (const std::string& file : given) {
    if (named.count(file) != 0 || file.find('\n') != std::string::npos) listed.push_back(file);
  }
  return listed;
}

}  // namespace devtools
