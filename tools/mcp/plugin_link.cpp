// Starting, loading, calling and stopping the plug-in behind the bridge.
#include "mcp/plugin_link.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "host/job_follower.h"
#include "host/pipe_stream.h"

namespace mcp {
namespace {

// How long a plug-in that closed its output gets to show its exit status,
// and how long its output may stay open after it exited.
constexpr std::chrono::seconds settleBound{2};
constexpr std::chrono::seconds cancelJobBound{10};

}  // namespace

base::Result<std::unique_ptr<PluginLink>> PluginLink::start(LinkSettings settings,
                                                            std::function<void(const base::Json&)> onPerception) {
  auto child = host::ChildProcess::spawn(settings.command);
  if (!child.ok()) return child.error();
  const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::unique_ptr<PluginLink> link(new PluginLink(std::move(settings), std::move(*child), nullFd));
  // The session's console must never reach standard output, which carries
  // the protocol: its documents go nowhere, its traces (when asked for) to
  // standard error.
  link->console_ =
      std::make_unique<host::Console>(true, nullFd, link->settings_.verbose ? STDERR_FILENO : nullFd);
  auto stream =
      std::make_shared<host::PipeStream>(link->child_->takeStdoutReadFd(), link->child_->takeStdinWriteFd());
  link->session_ = std::make_unique<host::HostSession>(stream, *link->console_, link->settings_.verbose);
  link->session_->setPerceptionObserver(std::move(onPerception));
  link->session_->start();
  if (base::Error err = link->handshakeAndLoad()) {
    // A plug-in that failed to start properly gets no time to wind down.
    base::CancelableContext now = base::withCancel(base::background());
    now.cancel();
    link->stop(now.ctx);
    return err;
  }
  return link;
}

PluginLink::PluginLink(LinkSettings settings, std::unique_ptr<host::ChildProcess> child, int consoleFd)
    : settings_(std::move(settings)),
      log_(base::processLogger().with("component", "mcp.plugin")),
      child_(std::move(child)),
      consoleFd_(consoleFd) {}

PluginLink::~PluginLink() {
  if (!ending_) stop(base::background());
  session_.reset();
  console_.reset();
  if (consoleFd_ >= 0) ::close(consoleFd_);
}

base::Error PluginLink::handshakeAndLoad() {
  if (base::Error err = session_->waitHello(base::background(), settings_.handshakeBound)) {
    if (session_->readEnded()) {
      if (auto status = child_->waitFor(settleBound)) {
        return base::errorf("{} exited before its handshake: {}", settings_.command.front(), status->describe());
      }
    }
    return base::wrap(err, settings_.command.front());
  }
  host::CallOutcome loaded = host::callPlugin(*session_, base::background(), "lifecycle.load",
                                              base::Json::object({{"config", settings_.loadConfig}}),
                                              settings_.loadBound);
  if (loaded.error) return base::wrap(loaded.error, "lifecycle.load");
  if (loaded.result.is_object()) tools_ = loaded.result.value("tools", base::Json::array());
  return {};
}

AbandonFunc PluginLink::startTool(const std::string& name, const base::Json& args, ToolAnswer onAnswer) {
  // No time-out of our own: the client decides how long to wait and cancels.
  const std::string id = host::startTool(*session_, name, args, std::move(onAnswer));
  return [session = session_.get(), id](const base::Error& why) { session->abandonCall(id, why); };
}

base::WithError<base::Json> PluginLink::followJob(const base::ContextPtr& ctx, base::Json snapshot,
                                                  const SnapshotObserver& onSnapshot) {
  host::JobFollower::Settings followSettings;
  followSettings.interval = settings_.followInterval;
  followSettings.onSnapshot = onSnapshot;
  host::JobFollower follower(*session_, *console_, followSettings);
  return follower.follow(ctx, std::move(snapshot));
}

void PluginLink::cancelJob(const std::string& jobID) {
  host::CallOutcome out =
      host::executeTool(*session_, base::background(), "manage_job",
                        base::Json::object({{"action", "cancel"}, {"job_id", jobID}}), cancelJobBound);
  if (out.error || !host::toolSucceeded(out.result)) {
    log_.warn("mcp.cancel_job_failed",
              {{"job", jobID}, {"err", out.error ? out.error.text() : host::toolErrorText(out.result)}});
  }
}

base::Error PluginLink::gone() const {
  if (!session_->readEnded()) return {};
  return base::Error::make("developer-tools closed its connection", base::ErrorKind::connectionClosed);
}

void PluginLink::waitGone() {
  while (!session_->waitReadEnded(std::chrono::hours(1))) {
  }
}

PluginLink::Ending PluginLink::stop(const base::ContextPtr& hurry) {
  if (ending_) return *ending_;
  if (!session_->readEnded() && !hurry->done()) {
    host::CallOutcome out =
        host::callPlugin(*session_, hurry, "lifecycle.unload", base::Json::object(), settings_.unloadBound);
    if (out.error) {
      log_.warn("mcp.unload_failed", {{"err", out.error.text()}});
    } else {
      // Its shutdown unregisters tools and hooks after answering; let that
      // arrive before its input closes.
      session_->waitUnregistered(settings_.unloadBound);
    }
  }
  session_->closeInput();
  Ending ending;
  std::optional<host::ExitStatus> status = child_->waitFor(settings_.exitBound, hurry);
  if (!status) {
    log_.warn("mcp.plugin_killed", {{"after", fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                          settings_.exitBound)
                                                                          .count())}});
    ending.killed = true;
    status = child_->kill();
  }
  ending.status = *status;
  // Read what it wrote before it ended, then close the bus.
  session_->waitReadEnded(settleBound);
  session_->stop();
  ending_ = ending;
  return ending;
}

}  // namespace mcp
