// runCommand: starts the child, copies its two output streams on two
// threads, kills its process group when the run context ends, reaps it and
// turns the outcome into a commandResult and one error line.
#include "devtools/core/command_runner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/time.h"
#include "devtools/core/child_process.h"
#include "devtools/core/locked_writer.h"

namespace devtools {
namespace {

constexpr size_t copyChunk = 64 * 1024;
// How long the copiers may still drain after the kill before they are told
// to stop: only a process that escaped the group can keep a pipe open then.
constexpr std::chrono::seconds copierGrace{1};
// Longest failure detail taken from the output, in bytes.
constexpr size_t failureDetailBytes = 8000;

// What runCommand, its two copiers and the context callback share.
struct copyState {
  std::mutex mu;
  std::condition_variable cv;
  int copiersDone = 0;        // under mu
  bool contextEnded = false;  // under mu
  std::atomic<bool> stop{false};
  int stopFd = -1;  // eventfd, readable once the copiers must stop

  copyState() : stopFd(::eventfd(0, EFD_CLOEXEC)) {}
  ~copyState() {
    if (stopFd >= 0) ::close(stopFd);
  }
  copyState(const copyState&) = delete;
  copyState& operator=(const copyState&) = delete;

  void requestStop() {
    stop.store(true, std::memory_order_relaxed);
    const uint64_t one = 1;
    if (stopFd >= 0) (void)!::write(stopFd, &one, sizeof one);
  }
};

// Copies `fd` into `writer` until end of stream, a read error or a stop
// request. Reads first and waits in poll only when the pipe is empty, so a
// steady stream costs one read per chunk.
void copyStream(int fd, copyState& state, lockedWriter& writer) {
  std::unique_ptr<char[]> chunk(new char[copyChunk]);
  while (!state.stop.load(std::memory_order_relaxed)) {
    const ssize_t n = ::read(fd, chunk.get(), copyChunk);
    if (n > 0) {
      writer.Write(std::string_view(chunk.get(), static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {state.stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) break;
  }
  {
    std::lock_guard lock(state.mu);
    state.copiersDone++;
  }
  state.cv.notify_all();
}

struct execution {
  std::optional<processExit> exit;  // present once the process was started
  base::Error err;                  // start failure or unsuccessful end
};

// Starts the program and supervises it to its end; the child is reaped and
// both copiers joined on every way out.
execution execute(const base::ContextPtr& runCtx, const std::string& path, const std::vector<std::string>& argv,
                  const std::string& dir, const std::vector<std::string>& env, lockedWriter& out, lockedWriter& err) {
  if (runCtx->done()) return {std::nullopt, runCtx->err()};
  copyState state;
  if (state.stopFd < 0) return {std::nullopt, base::errorf("start output copiers: {}", std::strerror(errno))};
  auto started = childProcess::start(path, argv, dir, env);
  if (!started.ok()) return {std::nullopt, started.error()};
  childProcess& child = **started;

  // Ends the whole group at once; the zombie leader keeps the group id
  // reserved until reap, which happens only after this is unregistered.
  base::DoneRegistration onEnd = runCtx->onDone([&state, &child] {
    child.killGroup();
    {
      std::lock_guard lock(state.mu);
      state.contextEnded = true;
    }
    state.cv.notify_all();
  });

  std::thread copiers[2];
  base::Error copierErr;
  try {
    copiers[0] = std::thread(copyStream, child.stdoutFd(), std::ref(state), std::ref(out));
    copiers[1] = std::thread(copyStream, child.stderrFd(), std::ref(state), std::ref(err));
  } catch (const std::system_error& e) {
    copierErr = base::errorf("start output copiers: {}", e.what());
    child.killGroup();
    state.requestStop();
  }

  child.waitExited();
  // Whatever the program left running in its group ends with it: a detected
  // task never leaves a process behind its job, and a leftover holding the
  // pipes cannot keep the run open until its time limit.
  child.killGroup();
  if (!copierErr) {
    std::unique_lock lock(state.mu);
    state.cv.wait(lock, [&] { return state.copiersDone == 2 || state.contextEnded; });
    if (state.copiersDone < 2) {
      state.cv.wait_for(lock, copierGrace, [&] { return state.copiersDone == 2; });
    }
  }
  state.requestStop();
  for (std::thread& t : copiers) {
    if (t.joinable()) t.join();
  }
  onEnd.reset();
  processExit exit = child.reap();
  if (copierErr) return {exit, copierErr};
  return {exit, exit.success() ? base::Error() : base::Error::make(exit.describe())};
}

// The most telling output for a failure message: standard error, else
// standard output, its last 8000 bytes, trimmed; else the failure's text.
std::string failureDetail(const commandResult& result, const base::Error& failure) {
  std::string detail = base::trimSpace(result.Stderr);
  if (detail.empty()) detail = base::trimSpace(result.Stdout);
  if (detail.size() > failureDetailBytes) detail = base::trimSpace(std::string_view(detail).substr(detail.size() - failureDetailBytes));
  if (detail.empty()) detail = failure.text();
  return detail;
}

}  // namespace

base::WithError<commandResult> runCommand(const base::ContextPtr& ctx, jobLog* job, const std::string& program,
                                          const std::vector<std::string>& args, const std::string& dir,
                                          const std::map<std::string, std::string>* extraEnv,
                                          std::chrono::nanoseconds timeout, int64_t maxOutputBytes) {
  if (base::trimSpace(program).empty()) return {commandResult{}, base::Error::make("command path is required")};
  if (maxOutputBytes <= 0) maxOutputBytes = defaultMaxOutputBytes;
  if (timeout <= std::chrono::nanoseconds::zero()) timeout = defaultCommandTimeout;
  base::CancelableContext run = base::withTimeout(ctx, timeout);

  // The program is looked up on our own PATH, before the extra variables
  // could matter; a failed lookup is reported when starting.
  base::Result<std::string> path = lookPath(program);
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> env = mergedEnvironment(extraEnv);

  lockedWriter out(maxOutputBytes, job, "");
  lockedWriter err(maxOutputBytes, job, std::string(stderrLogPrefix));
  const std::string command = compactCommand(program, args);
  if (job != nullptr) job->logLine("run " + command);

  const auto start = std::chrono::steady_clock::now();
  execution ran = path.ok() ? execute(run.ctx, *path, argv, dir, env, out, err) : execution{std::nullopt, path.error()};
  const auto elapsed = std::chrono::steady_clock::now() - start;

  commandResult result;
  result.Path = program;
  result.Args = args;
  result.Dir = dir;
  result.Stdout = out.String();
  result.Stderr = err.String();
  result.DurationMS = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (out.truncated() || err.truncated()) {
    result.Metadata = base::Json::object(
        {{"output_truncated", true}, {"max_output_bytes", static_cast<double>(maxOutputBytes)}});
  }
  if (ran.exit) result.ExitCode = ran.exit->exitCode();

  const base::Error runErr = run.ctx->err();
  run.cancel();
  base::Error failure;
  if (runErr.is(base::ErrorKind::deadlineExceeded)) {
    // Kept inspectable: callers tell an unfinished run from a failed one.
    failure = base::errorfKind(base::ErrorKind::deadlineExceeded, "command timed out after {}: {}",
                               base::formatDuration(timeout), command);
  } else if (runErr || ctx->done()) {
    // Whatever the program did, the caller no longer wants it.
    failure = base::canceledError();
  } else if (ran.err) {
    failure = base::errorf("command failed with exit code {}: {}", result.ExitCode, failureDetail(result, ran.err));
  }
  return {std::move(result), std::move(failure)};
}

}  // namespace devtools
