// Helpers wait for a batch, take its files one at a time from a shared
// counter, and report back; the calling thread takes files as well and
// then waits for the helpers, so a batch ends only when all its files do.
#include "devtools/search/parallel_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace devtools {

std::optional<std::string_view> fileBuffer::read(const std::string& path) {
  // O_NOFOLLOW: a file swapped for a link since it was listed is not read;
  // O_NONBLOCK: nor does a pipe put in its place block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSearchedFileBytes) {
    ::close(fd);
    return std::nullopt;
  }
  const auto room = static_cast<std::size_t>(maxSearchedFileBytes);
  std::size_t size = 0;
  while (size < room) {
    const ssize_t n = ::read(fd, bytes_.get() + size, room - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the end, or a read error: what was read is searched
    }
  }
  ::close(fd);
  return std::string_view(bytes_.get(), size);
}

parallelScan::~parallelScan() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  workCv_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

std::vector<fileScan> parallelScan::scan(const base::ContextPtr& ctx, const std::vector<walkedFile>& files,
                                         std::size_t limit) {
  std::vector<fileScan> results(files.size());
  const batch work{&ctx, &files, &results, limit};
  if (files.size() > 1) startHelpers();
  {
    std::lock_guard lock(mu_);
    current_ = work;
    next_.store(0, std::memory_order_relaxed);
    helpersBusy_ = helpers_.size();
    ++generation_;
  }
  workCv_.notify_all();
  drain(work, callerBuffer_);
  std::unique_lock lock(mu_);
  doneCv_.wait(lock, [&] { return helpersBusy_ == 0; });
  return results;
}

void parallelScan::startHelpers() {
  if (helpersStarted_) return;
  helpersStarted_ = true;
  for (unsigned i = 1; i < threads_; ++i) {
    try {
      // Only this thread moves the generation on: the helper waits for the
      // next one, never for a batch already over.
      helpers_.emplace_back([this, seen = generation_] { helper(seen); });
    } catch (const std::system_error&) {
      break;  // fewer threads only make the scan slower
    }
  }
}

void parallelScan::helper(uint64_t seen) {
  fileBuffer buffer;
  std::unique_lock lock(mu_);
  for (;;) {
    workCv_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const batch work = current_;
    lock.unlock();
    drain(work, buffer);
    lock.lock();
    if (--helpersBusy_ == 0) doneCv_.notify_one();
  }
}

void parallelScan::drain(const batch& work, fileBuffer& buffer) {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= work.files->size()) return;
    if ((*work.ctx)->done()) continue;
    const walkedFile& file = (*work.files)[i];
    std::optional<std::string_view> content = buffer.read(file.absolute);
    if (!content) continue;
    fileScan& result = (*work.results)[i];
    result.error = matcher_.scan(*work.ctx, *content, file.relative, work.limit, result.matches);
  }
}

}  // namespace devtools
