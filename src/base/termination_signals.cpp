// The termination signals read from a signalfd on a watcher thread.
#include "base/termination_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"

namespace base {
namespace {

// Blocks the signals in the calling thread, then lets one watcher thread poll two descriptors: a
// signalfd carrying the signals and an eventfd the destructor writes to stop the loop. The first
// signal is stored and cancels a context; later ones are only logged.
sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, sig);
  return set;
}

std::string signalName(int sig) {
  const char* abbrev = ::sigabbrev_np(sig);
  return abbrev != nullptr ? std::string("SIG") + abbrev : std::to_string(sig);
}

}  // namespace

Result<std::unique_ptr<terminationSignals>> terminationSignals::watch() {
  auto failure = [](int err) { return errorf("watch termination signals: {}", std::strerror(err)); };
  const sigset_t set = terminationSet();
  // Blocking comes before the signalfd exists: an unblocked signal would take its normal
  // disposition instead of waiting to be read. pthread_sigmask returns its error and leaves errno
  // alone.
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) return failure(rc);
  const int signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (signalFd < 0) return failure(errno);
  const int stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    ::close(signalFd);
    return failure(err);
  }
  std::unique_ptr<terminationSignals> watching(new terminationSignals(signalFd, stopFd));
  try {
    // The raw pointer stays valid when the unique_ptr moves, and the destructor joins the thread
    // before the object goes.
    watching->watcher_ = std::thread([w = watching.get()] { w->run(); });
  } catch (const std::system_error& e) {
    return errorf("watch termination signals: {}", e.what());
  }
  return watching;
}

terminationSignals::terminationSignals(int signalFd, int stopFd)
    : signalFd_(signalFd), stopFd_(stopFd), requested_(withCancel(background())) {}

terminationSignals::~terminationSignals() {
  if (watcher_.joinable()) {
    // An eventfd takes eight-byte writes. The join precedes the closes, so the watcher cannot poll
    // a closed descriptor.
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    watcher_.join();
  }
  ::close(signalFd_);
  ::close(stopFd_);
}

void terminationSignals::run() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      processLogger().error("process.signal_watch_failed", {{"component", "base"}, {"err", std::strerror(errno)}});
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int sig = static_cast<int>(info.ssi_signo);
    int none = 0;
    // Succeeds only from 0: SIGTERM followed by SIGINT leaves SIGTERM. Stored before the cancel,
    // so code woken by the context finds the signal number set.
    const bool first = received_.compare_exchange_strong(none, sig, std::memory_order_acq_rel);
    processLogger().info(first ? "process.shutdown_requested" : "process.shutdown_already_requested",
                         {{"component", "base"}, {"signal", signalName(sig)}, {"from_pid", std::to_string(info.ssi_pid)}});
    if (first) requested_.cancel();
  }
}

}  // namespace base
