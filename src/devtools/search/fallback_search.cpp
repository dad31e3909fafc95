// The built-in scan: the query turned into an RE2 pattern, each target
// walked in turn, files matched a batch at a time on a few threads until the
// limit, and the matches sorted by path and line.
#include <algorithm>
#include <thread>

#include "base/paths.h"
#include "devtools/search/code_search.h"
#include "devtools/search/line_matcher.h"
#include "devtools/search/parallel_scan.h"
#include "devtools/search/search_patterns.h"
#include "devtools/search/search_walk.h"

namespace devtools {
namespace {

// Batches start small, so that a search that reaches its limit in the
// first files reads few more than those, and grow to keep threads busy.
constexpr std::size_t firstBatchFiles = 8;
constexpr std::size_t largestBatchFiles = 256;
constexpr unsigned mostScanThreads = 4;

unsigned scanThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1U, mostScanThreads);
}

}  // namespace

base::Result<std::vector<codeSearchMatch>> searchWithGo(const base::ContextPtr& ctx, const workspaceState& workspace,
                                                        const codeSearchQuery& search) {
  std::string pattern = search.query;
  bool lineAnchors = false;
  if (search.mode == "literal") {
    pattern = quoteRegexMeta(search.query);
  } else if (search.mode == "symbol") {
    pattern = symbolPattern(search.query);
  } else {
    lineAnchors = mayHoldLineAnchors(pattern);
  }
  base::Result<lineMatcher> matcher = lineMatcher::compile(pattern, lineAnchors);
  if (!matcher.ok()) return matcher.error();

  std::vector<codeSearchMatch> matches;
  if (search.limit < 1) return matches;
  const auto limit = static_cast<std::size_t>(search.limit);
  const std::string extension = languageExtension(search.language);
  parallelScan scanner(*matcher, scanThreads());
  for (const std::string& target : search.targets) {
    base::Result<std::string> relative = base::relPath(workspace.Root, target);
    searchWalk walk(ctx, target, relative.ok() ? *relative : target, extension);
    std::size_t batchFiles = firstBatchFiles;
    while (matches.size() < limit && !ctx->done()) {
      std::vector<walkedFile> batch;
      while (batch.size() < batchFiles) {
        std::optional<walkedFile> file = walk.next();
        if (!file) break;
        batch.push_back(std::move(*file));
      }
      if (batch.empty()) break;
      for (fileScan& file : scanner.scan(ctx, batch, limit - matches.size())) {
        if (file.error) return file.error;
        std::vector<codeSearchMatch>& found = file.matches;
        const std::size_t room = limit - matches.size();
        if (found.size() > room) found.resize(room);
        std::move(found.begin(), found.end(), std::back_inserter(matches));
      }
      batchFiles = std::min(batchFiles * 2, largestBatchFiles);
    }
  }
  // A search cut short by its caller would pass for one that found less.
  if (base::Error err = ctx->err()) return err;
  std::stable_sort(matches.begin(), matches.end(), [](const codeSearchMatch& a, const codeSearchMatch& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Line < b.Line;
  });
  return matches;
}

}  // namespace devtools
