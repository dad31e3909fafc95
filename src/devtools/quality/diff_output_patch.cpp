// Reading a formatter's unified diff hunk by hunk, counting each hunk's
// lines so that a removed line that reads "--- …" is never taken for the
// next file.
#include "devtools/quality/diff_output_patch.h"

#include <charconv>
#include <optional>
#include <vector>

#include "base/error.h"
#include "devtools/quality/patch_header.h"

namespace devtools {
namespace {

// The lines of the text without their line feeds.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return out;
}

// "start[,count]" at the front of `text`, consumed; the count is 1 when
// left out.
std::optional<size_t> rangeCount(std::string_view& text) {
  size_t start = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), start);
  if (err != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  size_t count = 1;
  if (!text.empty() && text.front() == ',') {
    text.remove_prefix(1);
    auto [countEnd, countErr] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (countErr != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(countEnd - text.data()));
  }
  return count;
}

struct hunkCounts {
  size_t removed;  // old lines: kept and removed
  size_t added;    // new lines: kept and added
};

// The counts of "@@ -a[,b] +c[,d] @@…".
std::optional<hunkCounts> hunkHeader(std::string_view line) {
  if (!line.starts_with("@@ -")) return std::nullopt;
  line.remove_prefix(4);
  const std::optional<size_t> removed = rangeCount(line);
  if (!removed || !line.starts_with(" +")) return std::nullopt;
  line.remove_prefix(2);
  const std::optional<size_t> added = rangeCount(line);
  if (!added || !line.starts_with(" @@")) return std::nullopt;
  return hunkCounts{*removed, *added};
}

// The name on a "---" or "+++" line: diff -u puts a tab and a time stamp
// after it.
std::string_view fileName(std::string_view line) {
  line.remove_prefix(4);
  const size_t tab = line.rfind('\t');
  return tab == std::string_view::npos ? line : line.substr(0, tab);
}

base::Error malformed(size_t lineNumber, std::string_view what) {
  return base::errorf("formatter diff is malformed: line {}: {}", lineNumber, what);
}

}  // namespace

base::Result<std::string> patchFromDiffOutput(std::string_view output, const diffNameResolver& resolve) {
  const std::vector<std::string_view> all = lines(output);
  std::string patch;
  bool inFile = false;
  for (size_t i = 0; i < all.size();) {
    const std::string_view line = all[i];
    if (line.starts_with("--- ") && i + 1 < all.size() && all[i + 1].starts_with("+++ ")) {
      base::Result<std::string> path = resolve(fileName(all[i + 1]));
      if (!path.ok()) return path.error();
      patch += patchFileHeader(*path);
      inFile = true;
      i += 2;
      continue;
    }
    const std::optional<hunkCounts> counts = inFile ? hunkHeader(line) : std::nullopt;
    if (!counts) {
      // Between files, or the end of one.
      inFile = false;
      i++;
      continue;
    }
    patch += line;
    patch += '\n';
    const size_t headerLine = i + 1;
    i++;
    size_t removed = counts->removed;
    size_t added = counts->added;
    while (removed > 0 || added > 0) {
      if (i == all.size()) return malformed(headerLine, "the hunk ends early");
      const std::string_view body = all[i];
      // An empty line is a kept empty line whose blank was lost.
      const char kind = body.empty() ? ' ' : body.front();
      if (kind == ' ' && removed > 0 && added > 0) {
        removed--;
        added--;
      } else if (kind == '-' && removed > 0) {
        removed--;
      } else if (kind == '+' && added > 0) {
        added--;
      } else if (kind != '\\') {
        return malformed(i + 1, "a line the hunk does not count");
      }
      patch += body.empty() ? std::string_view(" ") : body;
      patch += '\n';
      i++;
    }
    // The last line's "\ No newline at end of file".
    if (i < all.size() && all[i].starts_with("\\")) {
      patch += all[i];
      patch += '\n';
      i++;
    }
  }
  return patch;
}

}  // namespace devtools
