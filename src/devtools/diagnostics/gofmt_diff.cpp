// The first change of a gofmt diff, counted in the file as it is now,
// where a reader of the finding opens it.
#include "devtools/diagnostics/gofmt_diff.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {

int64_t gofmtFirstChangedLine(std::string_view diff) {
  static const RE2 hunkHeader(R"(^@@ -(\d+)(?:,(\d+))? \+\d+(?:,\d+)? @@)");
  constexpr int64_t maxLine = std::numeric_limits<int64_t>::max();
  bool inHunk = false;
  int64_t at = 1;   // the old line that the hunk's next context or "-" line is
  int64_t end = 1;  // one past the hunk's last old line
  std::optional<int64_t> first;
  forEachOutputLine(diff, std::numeric_limits<std::size_t>::max(), [&](std::string_view line) {
    if (first) return;
    if (!inHunk) {
      int64_t start = 0;
      std::string countText;
      if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), hunkHeader, &start, &countText)) return;
      int64_t count = 1;
      if (!countText.empty()) {
        const auto [ptr, ec] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
        if (ec != std::errc()) return;  // too large to be a line count
      }
      inHunk = true;
      at = std::max<int64_t>(start, 1);
      // An empty old range ("-5,0") stands for the place after line 5.
      end = count == 0 ? at + (at < maxLine ? 1 : 0) : (count > maxLine - start ? maxLine : start + count);
      return;
    }
    if (line.starts_with("-")) {
      first = at;
    } else if (line.starts_with("+")) {
      // Added lines go before the old line `at`, or after the hunk's last.
      first = at < end ? at : std::max<int64_t>(end - 1, 1);
    } else if ((line.empty() || line.starts_with(" ")) && at < maxLine) {
      ++at;
    }
  });
  return first.value_or(1);
}

}  // namespace devtools
