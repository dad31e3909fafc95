// Matching one file's content the way a line scanner with a 64 KiB buffer
// reads it: lines end at a line feed, one carriage return before it is
// dropped, a final line needs no line feed, and a line that does not fit
// ends the reading of the file. Every non-overlapping match of a line is
// reported, as Go's FindAllIndex finds them.
//
// RE2 cannot be interrupted inside a match, and a match costs up to about its
// program's size times the bytes it is given. So no match is given more
// than about a second's worth even at RE2's slowest: windows shrink for large
// patterns, a line too long for the pattern fails the scan with "regular
// expression work exceeded its budget: ...", and the context is looked at
// between matches.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "devtools/search/code_search.h"

namespace devtools {

// A line's bytes, its line feed counted, must fit in this.
inline constexpr std::size_t maxScannedLineBytes = 64 * 1024;

class lineMatcher {
 public:
  // RE2 in its default syntax (UTF-8, Perl classes). Fails with
  // "invalid search pattern: <RE2's reason>". `lineAnchors` says whether
  // the pattern may hold ^, $, \A or \z, whose meaning differs between a
  // line and a whole file.
  static base::Result<lineMatcher> compile(const std::string& pattern, bool lineAnchors);

  // Appends the matches of the content, reported under `path`, until `out`
  // holds `limit` or the context ends (which the caller reports). Fails
  // when a line is longer than one match of this pattern may take. Safe to
  // call from several threads at once.
  base::Error scan(const base::ContextPtr& ctx, std::string_view content, const std::string& path, std::size_t limit,
                   std::vector<codeSearchMatch>& out) const;

  // The most bytes one match of this pattern is given.
  std::size_t maxMatchBytes() const { return maxSpan_; }

 private:
  lineMatcher(std::shared_ptr<const RE2> re, bool wholeContentFirst);

  std::size_t windowEnd(std::string_view content, std::size_t start) const;
  void scanLine(const base::ContextPtr& ctx, std::string_view line, int64_t number, const std::string& path,
                std::size_t limit, std::vector<codeSearchMatch>& out) const;
  base::Error lineTooLong(const std::string& path, int64_t number, std::size_t bytes) const;

  std::shared_ptr<const RE2> re_;
  std::size_t maxSpan_;
  // Without line anchors, a line that matches alone also matches inside
  // the whole content (a line feed is no word character, as the edge of a
  // text is none), so a stretch of content without a match holds no line
  // with one, and its lines are only counted.
  bool wholeContentFirst_;
};

// Whether a regular expression may hold an assertion about the start or
// end of the text: ^, $, \A or \z anywhere, escaped or not.
bool mayHoldLineAnchors(std::string_view pattern);

}  // namespace devtools
