// The search path of a test process without the directories that hold a
// given program, so that a test sees a program this machine may or may not
// have (or a stand-in another test left on the path) as missing for sure.
// Child processes started meanwhile inherit the narrowed path.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace testsupport {

// `path` (directories joined with ":") without the directories in which
// `program` is an executable file; empty entries are dropped too.
inline std::string searchPathWithout(std::string_view path, std::string_view program) {
  std::string kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string dir(path.substr(start, end - start));
    const std::string candidate = dir + "/" + std::string(program);
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) != 0) kept += (kept.empty() ? "" : ":") + dir;
    start = end + 1;
  }
  return kept;
}

// Narrows PATH while it lives and puts it back afterwards.
class scopedSearchPathWithout {
 public:
  explicit scopedSearchPathWithout(std::string_view program) {
    const char* path = ::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", searchPathWithout(saved_, program).c_str(), 1);
  }
  ~scopedSearchPathWithout() { ::setenv("PATH", saved_.c_str(), 1); }
  scopedSearchPathWithout(const scopedSearchPathWithout&) = delete;
  scopedSearchPathWithout& operator=(const scopedSearchPathWithout&) = delete;

 private:
  std::string saved_;
};

}  // namespace testsupport
