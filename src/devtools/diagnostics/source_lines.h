// Lines of the source files that checker output points at, for readers
// that must look at the code itself to tell what a report means (which call
// printed a test's message, how far Python's reported line was indented).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace devtools {

// Reads each file once and hands out its lines (1-based, without the line
// end, a carriage return before it dropped). A file that is missing,
// unreadable or no regular file has no lines. Not shared between threads.
class sourceLines {
 public:
  // Line `number` of the file, or nothing when the file or the line is not
  // there. The view lives as long as this object.
  std::optional<std::string_view> line(const std::string& path, int64_t number);

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> files_;
};

}  // namespace devtools
