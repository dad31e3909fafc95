// The built-in scan's file reading and matching, spread over a few threads
// a batch of files at a time. Each batch's matches come back in the order
// of its files, so the result is the same however the threads ran.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "devtools/search/code_search.h"
#include "devtools/search/line_matcher.h"
#include "devtools/search/search_walk.h"

namespace devtools {

// Room for the largest file a search reads.
class fileBuffer {
 public:
  fileBuffer() : bytes_(new char[maxSearchedFileBytes]) {}
  // The content of a regular file (no link, pipe or device) of at most
  // 2 MiB; nothing when it cannot be opened or is anything else. The view
  // lives until the next read.
  std::optional<std::string_view> read(const std::string& path);

 private:
  std::unique_ptr<char[]> bytes_;
};

// What the scan of one file gave: its matches, or the error that ended it.
struct fileScan {
  std::vector<codeSearchMatch> matches;
  base::Error error;
};

class parallelScan {
 public:
  // `threads` counts the calling thread; helpers start with the first batch
  // of more than one file.
  parallelScan(const lineMatcher& matcher, unsigned threads) : matcher_(matcher), threads_(threads) {}
  ~parallelScan();
  parallelScan(const parallelScan&) = delete;
  parallelScan& operator=(const parallelScan&) = delete;

  // The scan of each file, at most `limit` matches a file, in the files'
  // order. Files not yet started when the context ends give none.
  std::vector<fileScan> scan(const base::ContextPtr& ctx, const std::vector<walkedFile>& files, std::size_t limit);

 private:
  struct batch {
    const base::ContextPtr* ctx = nullptr;
    const std::vector<walkedFile>* files = nullptr;
    std::vector<fileScan>* results = nullptr;
    std::size_t limit = 0;
  };

  void startHelpers();
  void helper(uint64_t seen);
  void drain(const batch& work, fileBuffer& buffer);

  const lineMatcher& matcher_;
  const unsigned threads_;
  fileBuffer callerBuffer_;
  std::vector<std::thread> helpers_;
  bool helpersStarted_ = false;

  std::mutex mu_;
  std::condition_variable workCv_;  // a new batch, or stopping
  std::condition_variable doneCv_;  // a helper finished its part
  batch current_;                   // under mu_
  uint64_t generation_ = 0;         // under mu_: counts batches
  std::size_t helpersBusy_ = 0;     // under mu_
  bool stopping_ = false;           // under mu_
  std::atomic<std::size_t> next_{0};  // the batch's next file to take
};

}  // namespace devtools
