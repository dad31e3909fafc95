// MCP requests and notifications, and the tool calls they start.
#include "mcp/mcp_server.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "host/job_follower.h"
#include "mcp/json_members.h"
#include "mcp/notifications.h"
#include "mcp/oversized_message.h"
#include "mcp/tool_result.h"

namespace mcp {
namespace {

constexpr std::string_view serverName = "developer-tools-mcp";
// The one revision that has batches (later ones dropped them again).
constexpr std::string_view batchingVersion = "2025-03-26";
// The least time between a call's last progress notification and its answer.
constexpr std::chrono::milliseconds progressSettle{100};
constexpr std::string_view instructions =
    "Developer tools for one local project, the workspace (the server's --workspace, or the folder that "
    "open_workspace opens). Start with devtools_info; inspect_workspace and list_tasks show what was detected; "
    "run_diagnostics, run_tests and run_task run the project's own checkers, tests and tasks; long work runs as "
    "background jobs that manage_job lists, waits for, tails and cancels.";

}  // namespace

struct McpServer::Batch {
  std::mutex mu;
  size_t pending = 0;                // answers still owed
  std::vector<std::string> answers;  // in the order they came
};

namespace {
// The batch whose members the current thread is handling, if any.
thread_local McpServer::Batch* handlingBatch = nullptr;
}  // namespace

// Tool names are copied into a set so that admitCall() can refuse an unknown tool before the
// plug-in is asked. The level starts at info, the lowest that perceptionNotice() gives, so every
// perception passes until the client raises it.
McpServer::McpServer(ServerSettings settings, std::vector<base::Json> tools, ToolBackend& backend, LineSink out)
    : settings_(std::move(settings)),
      tools_(std::move(tools)),
      backend_(backend),
      out_(std::move(out)),
      log_(base::processLogger().with("component", "mcp")),
      root_(base::withCancel(base::background())),
      minSeverity_(logSeverity("info")) {
  for (const base::Json& tool : tools_) toolNames_.insert(textMember(tool, "name"));
}

McpServer::~McpServer() { finishCalls("the server is shutting down"); }

void McpServer::serve(LineReader& reader) {
  InputLine line;
  while (reader.next(line) == LineReader::Status::line) handle(line);
}

void McpServer::handle(const InputLine& line) {
  if (auto admitted = dispatch(line)) runCall(*admitted);
}

std::optional<McpServer::AdmittedCall> McpServer::dispatch(const InputLine& line) {
  if (line.oversized) {
    handleOversized(line);
    return std::nullopt;
  }
  IncomingMessage msg = classifyMessage(line.text);
  if (msg.kind == IncomingMessage::Kind::batch) {
    handleBatch(msg);
    return std::nullopt;
  }
  return handleMessage(msg);
}

std::optional<McpServer::AdmittedCall> McpServer::handleMessage(const IncomingMessage& msg) {
  switch (msg.kind) {
    case IncomingMessage::Kind::invalid:
      log_.debug("mcp.invalid_message", {{"err", msg.error.message}});
      reply(errorLine(msg.id, msg.error.code, msg.error.message));
      break;
    case IncomingMessage::Kind::response:
      // We send the client no requests, so there is nothing to match.
      log_.debug("mcp.unexpected_response", {{"id", idKey(msg.id)}});
      break;
    case IncomingMessage::Kind::notification:
      handleNotification(msg);
      break;
    case IncomingMessage::Kind::request:
      return handleRequest(msg);
    case IncomingMessage::Kind::batch:
      break;  // only a whole line is a batch
  }
  return std::nullopt;
}

void McpServer::handleBatch(const IncomingMessage& msg) {
  if (!batches_.load()) {
    return reply(errorLine(nullptr, rpcerrors::invalidRequest, "Invalid Request: batches are not supported"));
  }
  if (msg.batch.empty()) return reply(errorLine(nullptr, rpcerrors::invalidRequest, "Invalid Request: an empty batch"));
  // Answers given while the members are handled go to the batch. The
  // handling itself holds one count until every call has started, so no
  // call can send the batch before the rest are in it.
  auto batch = std::make_shared<Batch>();
  batch->pending = 1;
  std::vector<AdmittedCall> admitted;
  handlingBatch = batch.get();
  for (const base::Json& element : msg.batch) {
    if (auto call = handleMessage(classifyValue(element))) {
      {
        std::lock_guard lock(mu_);
        call->call->batch = batch;
      }
      {
        std::lock_guard lock(batch->mu);
        batch->pending++;
      }
      admitted.push_back(std::move(*call));
    }
  }
  handlingBatch = nullptr;
  for (const AdmittedCall& call : admitted) runCall(call);
  batchAnswer(batch, std::nullopt);
}

void McpServer::reply(const std::string& line) {
  if (handlingBatch == nullptr) return send(line);
  std::lock_guard lock(handlingBatch->mu);
  handlingBatch->answers.push_back(line);
}

void McpServer::batchAnswer(const std::shared_ptr<Batch>& batch, std::optional<std::string> line) {
  std::string all;
  {
    std::lock_guard lock(batch->mu);
    if (line) batch->answers.push_back(std::move(*line));
    // Nothing at all when every member was a notification or a call the
    // client cancelled.
    if (--batch->pending != 0 || batch->answers.empty()) return;
    all = fmt::format("[{}]", fmt::join(batch->answers, ","));
  }
  send(all);
}

void McpServer::handleOversized(const InputLine& line) {
  const OversizedMessage seen = inspectOversized(line.text, line.tail);
  log_.warn("mcp.message_too_large", {{"bytes", std::to_string(line.bytes)},
                                      {"method", seen.method.value_or("")},
                                      {"id", seen.id ? idKey(*seen.id) : std::string("none")}});
  // A notification has no answer; anything else gets one, with its id when
  // it could be found.
  if (seen.method && !seen.id) return;
  reply(errorLine(seen.id.value_or(nullptr), rpcerrors::invalidRequest,
                 fmt::format("Invalid Request: the message is {} bytes long; at most {} bytes are accepted",
                             line.bytes, settings_.maxLineBytes)));
}

std::optional<McpServer::AdmittedCall> McpServer::handleRequest(const IncomingMessage& msg) {
  const std::string& method = msg.method;
  // An id names one request until it is answered: a second request under
  // it, of any method, would get an answer the client cannot tell apart.
  const std::string key = idKey(msg.id);
  bool inUse = false;
  {
    std::lock_guard lock(mu_);
    inUse = calls_.contains(key);
  }
  if (inUse) {
    reply(errorLine(msg.id, rpcerrors::invalidRequest,
                    fmt::format("Invalid Request: request id {} is already in use", key)));
    return std::nullopt;
  }
  if (method == "initialize") {
    initialize(msg);
  } else if (method == "ping") {
    reply(resultLine(msg.id, base::Json::object()));
  } else if (!initialized_.load()) {
    reply(errorLine(msg.id, rpcerrors::serverNotInitialized,
                   fmt::format("Server not initialized: send initialize before {}", method)));
  } else if (method == "tools/list") {
    if (!member(msg.params, "cursor").is_null()) {
      // Every tool fits on the first page, so no cursor was ever handed out.
      reply(errorLine(msg.id, rpcerrors::invalidParams, "Invalid params: unknown cursor"));
    } else {
      reply(resultLine(msg.id, base::Json::object({{"tools", tools_}})));
    }
  } else if (method == "tools/call") {
    return admitCall(msg);
  } else if (method == "logging/setLevel") {
    setLevel(msg);
  } else {
    reply(errorLine(msg.id, rpcerrors::methodNotFound, fmt::format("Method not found: {}", method)));
  }
  return std::nullopt;
}

void McpServer::handleNotification(const IncomingMessage& msg) {
  if (msg.method == "notifications/cancelled") {
    const base::Json& requestID = member(msg.params, "requestId");
    if (!isIdValue(requestID)) return;
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mu_);
      if (auto it = calls_.find(idKey(requestID)); it != calls_.end()) {
        call = it->second;
        call->cancelledByClient = true;
      }
    }
    const base::Json& reason = member(msg.params, "reason");
    log_.debug("mcp.cancelled", {{"id", idKey(requestID)},
                                 {"reason", reason.is_string() ? reason.get<std::string>() : std::string()},
                                 {"found", call ? "true" : "false"}});
    // Giving the call up sends CANCEL for the plug-in call in flight, or
    // ends the following of its job.
    if (call) giveUp(call);
    return;
  }
  // "notifications/initialized" needs no action: requests are served as
  // soon as initialize has been answered. Unknown notifications are
  // ignored, as the protocol asks.
  if (msg.method != "notifications/initialized") log_.debug("mcp.ignored_notification", {{"method", msg.method}});
}

void McpServer::initialize(const IncomingMessage& msg) {
  if (initialized_.load()) {
    return reply(errorLine(msg.id, rpcerrors::invalidRequest, "Invalid Request: the session is already initialized"));
  }
  const base::Json& asked = member(msg.params, "protocolVersion");
  if (!asked.is_string()) {
    return reply(errorLine(msg.id, rpcerrors::invalidParams, "Invalid params: \"protocolVersion\" must be a string"));
  }
  std::string version(protocolVersions[0]);
  for (std::string_view known : protocolVersions) {
    if (asked == known) version = std::string(known);
  }
  base::Json result = base::Json::object(
      {{"protocolVersion", version},
       {"capabilities",
        base::Json::object({{"tools", base::Json::object({{"listChanged", false}})}, {"logging", base::Json::object()}})},
       {"serverInfo", base::Json::object({{"name", std::string(serverName)},
                                          {"title", "Vexlin developer tools"},
                                          {"version", settings_.version}})},
       {"instructions", std::string(instructions)}});
  reply(resultLine(msg.id, result));
  batches_.store(version == batchingVersion);
  initialized_.store(true);
  const base::Json& client = member(msg.params, "clientInfo");
  log_.info("mcp.initialized", {{"protocol", version},
                                {"client", textMember(client, "name")}});
}

void McpServer::setLevel(const IncomingMessage& msg) {
  const base::Json& level = member(msg.params, "level");
  const int severity = level.is_string() ? logSeverity(level.get<std::string>()) : -1;
  if (severity < 0) {
    return reply(errorLine(msg.id, rpcerrors::invalidParams,
                          "Invalid params: \"level\" must be one of debug, info, notice, warning, error, critical, "
                          "alert, emergency"));
  }
  minSeverity_.store(severity);
  reply(resultLine(msg.id, base::Json::object()));
}

void McpServer::notifyPerception(const base::Json& params) {
  if (!initialized_.load()) {
    log_.debug("mcp.perception_before_initialize");
    return;
  }
  LogNotice notice = perceptionNotice(params);
  // Severities are positions in the level list, debug being 0. After the client sets "warning"
  // (3), an "info" notice (1) is dropped and a "warning" one still passes.
  if (logSeverity(notice.level) < minSeverity_.load()) return;
  send(notificationLine("notifications/message",
                        base::Json::object({{"level", notice.level},
                                            {"logger", "developer-tools"},
                                            {"data", std::move(notice.data)}})));
}

std::optional<McpServer::AdmittedCall> McpServer::admitCall(const IncomingMessage& msg) {
  auto refuse = [&](int code, const std::string& message) -> std::optional<AdmittedCall> {
    reply(errorLine(msg.id, code, message));
    return std::nullopt;
  };
  const base::Json& name = member(msg.params, "name");
  if (!name.is_string()) return refuse(rpcerrors::invalidParams, "Invalid params: \"name\" must be a tool name");
  const base::Json& given = member(msg.params, "arguments");
  if (!given.is_null() && !given.is_object()) {
    return refuse(rpcerrors::invalidParams, "Invalid params: \"arguments\" must be an object");
  }
  AdmittedCall admitted;
  admitted.tool = name.get<std::string>();
  if (!toolNames_.contains(admitted.tool)) {
    return refuse(rpcerrors::invalidParams, fmt::format("Unknown tool: {}", admitted.tool));
  }
  admitted.progressToken = member(member(msg.params, "_meta"), "progressToken");
  if (!isIdValue(admitted.progressToken)) admitted.progressToken = nullptr;
  admitted.args = given.is_null() ? base::Json::object() : given;
  admitted.id = msg.id;
  admitted.key = idKey(msg.id);
  admitted.call = std::make_shared<Call>();
  admitted.call->ctx = base::withCancel(root_.ctx);
  {
    // Free: handleRequest refused an id in use, and only this thread adds.
    std::lock_guard lock(mu_);
    calls_.emplace(admitted.key, admitted.call);
  }
  return admitted;
}

void McpServer::runCall(const AdmittedCall& admitted) {
  const std::shared_ptr<Call>& call = admitted.call;
  AbandonFunc abandon = backend_.startTool(admitted.tool, admitted.args,
                                           [this, admitted](host::CallOutcome out) { finishCall(admitted, std::move(out)); });
  bool ended = false;
  {
    std::lock_guard lock(mu_);
    ended = call->ctx.ctx->done();
    // An answer may come before startTool returns: the call is then off the
    // books already, and keeping `abandon` (which holds the answer handler,
    // which holds the call) would keep the call alive for good.
    if (!ended && !call->released) call->abandon = abandon;
  }
  // Cancelled before it could be given up: give it up now.
  if (ended) abandon(call->ctx.ctx->err());
}

void McpServer::finishCall(const AdmittedCall& admitted, host::CallOutcome out) {
  std::optional<base::Json> runningJob;
  if (!out.error && !admitted.progressToken.is_null() && host::toolSucceeded(out.result)) {
    runningJob = host::findJobSnapshot(out.result);
    if (runningJob && host::viewJob(*runningJob).final) runningJob.reset();
  }
  if (runningJob) {
    // Following waits on the plug-in; it must not hold up the thread that
    // reads the plug-in's answers.
    base::Error refused = tasks_.spawn([this, admitted, job = std::move(*runningJob)] {
      answer(admitted, followForCall(admitted.call, job, admitted.progressToken));
    });
    if (!refused) return;
    // No thread to follow the job on: answer with the job as it stands.
  }
  if (out.error) return answer(admitted, out.error);
  answer(admitted, callToolResult(out.result, settings_.maxOutputBytes));
}

void McpServer::answer(const AdmittedCall& admitted, const base::Result<base::Json>& result) {
  std::shared_ptr<Batch> batch;
  {
    std::lock_guard lock(mu_);
    batch = std::move(admitted.call->batch);
  }
  if (!release(admitted.key, admitted.call)) {
    if (batch) batchAnswer(batch, std::nullopt);
    return;
  }
  const std::string line = result.ok() ? resultLine(admitted.id, *result)
                                       : errorLine(admitted.id, rpcerrors::internalError, failureText(result.error()));
  if (batch) {
    batchAnswer(batch, line);
  } else {
    send(line);
  }
  {
    std::lock_guard lock(mu_);
    --answering_;
  }
  released_.notify_all();
}

base::Result<base::Json> McpServer::followForCall(const std::shared_ptr<Call>& call, const base::Json& snapshot,
                                                  const base::Json& progressToken) {
  const std::string jobID = host::viewJob(snapshot).id;
  JobProgress progress(progressToken);
  std::optional<base::Clock::time_point> lastProgress;
  auto followed = backend_.followJob(call->ctx.ctx, snapshot, [&](const base::Json& seen) {
    // Once the call is cancelled, nothing more goes out for its token.
    if (call->ctx.ctx->done()) return;
    if (auto params = progress.next(seen)) {
      send(notificationLine("notifications/progress", *params));
      lastProgress = base::Clock::now();
    }
  });
  // Clients may handle notifications a moment later than answers (the
  // TypeScript SDK does); a last progress read together with the answer
  // would then arrive for a request already finished.
  if (lastProgress) call->ctx.ctx->waitUntil(*lastProgress + progressSettle);
  if (!followed.error) return callToolResult(followedJobResult(followed.value), settings_.maxOutputBytes);
  bool byClient = false;
  {
    std::lock_guard lock(mu_);
    // Read under the lock because the reading thread sets it. The error returned below reaches the
    // client only when this is false, as release() suppresses the answer otherwise.
    byClient = call->cancelledByClient;
  }
  // The client gave up on the job it was following; a shutdown leaves it
  // to the plug-in's unload.
  if (byClient) backend_.cancelJob(jobID);
  return base::wrap(followed.error, fmt::format("following job {}", jobID));
}

std::string McpServer::failureText(const base::Error& err) {
  base::Error gone = backend_.gone();
  // Checked first: when the plug-in has ended, that is the cause worth reporting, even if the
  // call's own error says it was cancelled.
  if (gone || err.is(base::ErrorKind::connectionClosed)) {
    return fmt::format("developer-tools ended before answering: {}", gone ? gone.text() : err.text());
  }
  if (err.is(base::ErrorKind::canceled)) {
    std::lock_guard lock(mu_);
    if (!shutdownReason_.empty()) return fmt::format("cancelled: {}", shutdownReason_);
  }
  return err.text();
}

bool McpServer::release(const std::string& key, const std::shared_ptr<Call>& call) {
  bool answer = false;
  {
    std::lock_guard lock(mu_);
    calls_.erase(key);
    call->abandon = nullptr;
    call->released = true;
    answer = !call->cancelledByClient;
    if (answer) ++answering_;
  }
  released_.notify_all();
  return answer;
}

void McpServer::giveUp(const std::shared_ptr<Call>& call) {
  AbandonFunc abandon;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock, so a second giveUp() finds nothing to call, and run after
    // unlocking because it reaches into the plug-in.
    abandon = std::move(call->abandon);
    call->abandon = nullptr;
  }
  call->ctx.cancel();
  if (abandon) abandon(call->ctx.ctx->err());
}

void McpServer::finishCalls(std::string_view reason) {
  std::vector<std::shared_ptr<Call>> running;
  {
    std::lock_guard lock(mu_);
    // The first reason is kept: when the owner has already called this, the destructor's later
    // call doesn't change what clients are told.
    if (shutdownReason_.empty()) shutdownReason_ = std::string(reason);
    // Copied so that giveUp() can take the lock itself, and so that calls leaving the table
    // meanwhile don't disturb the loop.
    for (auto& [key, call] : calls_) running.push_back(call);
  }
  for (auto& call : running) giveUp(call);
  // Answers are written on the thread that reads the plug-in's answers and
  // on follow tasks alike.
  {
    std::unique_lock lock(mu_);
    released_.wait(lock, [&] { return calls_.empty() && answering_ == 0; });
  }
  // A follow task may still be returning from answer() after its call was counted out, so the
  // tasks are joined too.
  tasks_.wait();
}

}  // namespace mcp
