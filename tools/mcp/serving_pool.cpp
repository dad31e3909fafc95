// Reading threads on one epoll set: the input one-shot, the reader's
// interrupt descriptor level-triggered (once raised, it wakes every thread
// in turn, and each leaves).
#include "mcp/serving_pool.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace mcp {

ServingPool::ServingPool(LineReader& reader, McpServer& server)
    : reader_(reader), server_(server), epollFd_(::epoll_create1(EPOLL_CLOEXEC)) {
  epoll_event input{};
  input.events = EPOLLIN | EPOLLONESHOT;
  input.data.fd = reader_.inputFd();
  epoll_event interrupt{};
  interrupt.events = EPOLLIN;
  interrupt.data.fd = reader_.interruptFd();
  if (epollFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, reader_.inputFd(), &input) != 0 ||
      ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, reader_.interruptFd(), &interrupt) != 0) {
    // Without the set nothing can be read: serving ends at once.
    ended_ = true;
  }
}

ServingPool::~ServingPool() {
  markEnded();
  join();
  if (epollFd_ >= 0) ::close(epollFd_);
}

void ServingPool::serve() {
  {
    std::lock_guard lock(mu_);
    if (!ended_) {
      ++idle_;
      threads_.emplace_back([this] { work(); });
    }
  }
  std::unique_lock lock(mu_);
  endedCv_.wait(lock, [&] { return ended_; });
}

void ServingPool::join() {
  for (;;) {
    std::vector<std::thread> joining;
    {
      std::lock_guard lock(mu_);
      joining.swap(threads_);
    }
    if (joining.empty()) return;
    for (std::thread& t : joining) t.join();
  }
}

void ServingPool::markEnded() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  endedCv_.notify_all();
  // Raises the interrupt descriptor, which wakes the waiting threads.
  reader_.interrupt();
}

void ServingPool::ensureIdleReader() {
  std::lock_guard lock(mu_);
  if (ended_ || idle_ > 0) return;
  // Counted as waiting from now on, so that a second call does not start
  // another thread before this one has begun to wait.
  ++idle_;
  threads_.emplace_back([this] { work(); });
}

void ServingPool::rearmInput() {
  epoll_event input{};
  input.events = EPOLLIN | EPOLLONESHOT;
  input.data.fd = reader_.inputFd();
  if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, reader_.inputFd(), &input) != 0) markEnded();
}

void ServingPool::work() {
  // Every thread starts counted as idle (by whoever started it).
  for (;;) {
    epoll_event event{};
    int ready = 0;
    do {
      ready = ::epoll_wait(epollFd_, &event, 1, -1);
    } while (ready < 0 && errno == EINTR);
    {
      std::lock_guard lock(mu_);
      --idle_;
      if (ended_) break;
    }
    if (ready < 0 || event.data.fd == reader_.interruptFd()) {
      markEnded();
      break;
    }

    // This thread holds the input until it re-arms it.
    std::optional<McpServer::AdmittedCall> mine;
    LineReader::Status status = LineReader::Status::wouldBlock;
    {
      std::lock_guard lock(readMu_);
      InputLine line;
      while ((status = reader_.nextAvailable(line)) == LineReader::Status::line) {
        auto admitted = server_.dispatch(line);
        if (!admitted) continue;
        // Calls that arrived together: the first runs here, the others on
        // tasks of their own.
        if (mine) {
          server_.startCall(std::move(*admitted));
        } else {
          mine = std::move(*admitted);
        }
      }
    }
    if (status == LineReader::Status::wouldBlock) {
      rearmInput();
      if (mine) ensureIdleReader();
    } else {
      markEnded();
    }
    if (mine) server_.runCall(*mine);

    std::lock_guard lock(mu_);
    if (ended_) break;
    ++idle_;
  }
  // Pass the wake-up on: the interrupt descriptor stays raised.
  reader_.interrupt();
}

}  // namespace mcp
