// The Model Context Protocol side of the bridge: the session's lifecycle
// (initialize with version negotiation, initialized, ping), tools/list,
// tools/call through the plug-in, cancellation, logging/setLevel, and the
// notifications the plug-in's own work produces (log messages, progress).
//
// Once 2025-03-26 is negotiated, a line may be a batch: its requests are
// handled as if each came on a line of its own, and their answers go out
// together, as one array, when the last of them is answered.
//
// Threading: lines are handled by one thread at a time, in order (handle()
// or dispatch()); a tools/call only starts there, and is answered on the
// thread that reads the plug-in's answer (a followed job on a task of its
// own), so no thread waits for the plug-in and the next line is read at
// once; notifyPerception() may be called from any thread. `mu_` guards the
// calls in flight and the shutdown reason only; it is never held while
// calling the plug-in or writing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/log.h"
#include "base/task_group.h"
#include "mcp/json_rpc.h"
#include "mcp/line_reader.h"
#include "mcp/tool_backend.h"

namespace mcp {

// Newest first; the first is offered when a client asks for one we lack.
inline constexpr std::string_view protocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

struct ServerSettings {
  std::string version;                 // serverInfo.version
  size_t maxOutputBytes = 64 * 1024;   // budget of a result's text
  size_t maxLineBytes = 16 * 1024 * 1024;  // what the input reader calls oversized (for its answer)
};

// Receives each outgoing line (without its line feed); must be safe to call
// from several threads and write each line whole.
using LineSink = std::function<void(const std::string& line)>;

class McpServer {
 public:
  // `tools`: the MCP tool records, in the order tools/list gives them.
  McpServer(ServerSettings settings, std::vector<base::Json> tools, ToolBackend& backend, LineSink out);
  // Finishes the calls in flight first.
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  struct Call;
  struct Batch;  // the requests of one batch line, answered together
  // A tools/call that passed its checks and is registered, ready to run.
  struct AdmittedCall {
    std::shared_ptr<Call> call;
    std::string key;  // idKey of `id`
    base::Json id;
    std::string tool;
    base::Json args;
    base::Json progressToken;  // null for none
  };

  // Handles the client's lines in order until its input ends or `reader`
  // is interrupted; calls still running then are left to finishCalls().
  void serve(LineReader& reader);
  // One line from the client.
  void handle(const InputLine& line);

  // A perception from the plug-in, sent as a log message once the session
  // is initialized and its level passes the client's.
  void notifyPerception(const base::Json& params);

  // Ends every call in flight (each is answered with an error naming
  // `reason`; a job being followed is left running) and waits for them.
  void finishCalls(std::string_view reason);

  struct Call {
    base::CancelableContext ctx;
    bool cancelledByClient = false;  // under mu_
    AbandonFunc abandon;             // under mu_; while the plug-in call is in flight
    bool released = false;           // under mu_; answered (or given up) and off the books
    std::shared_ptr<Batch> batch;    // under mu_; the batch it answers in, if any
  };

 private:
  // Handles a line; an admitted tools/call is handed back to be started.
  std::optional<AdmittedCall> dispatch(const InputLine& line);
  // Starts a call; it is answered on the thread that reads the plug-in's
  // answer (or on a task when it follows a job), so no thread waits for it.
  void runCall(const AdmittedCall& admitted);
  // One message of a line or of a batch.
  std::optional<AdmittedCall> handleMessage(const IncomingMessage& msg);
  std::optional<AdmittedCall> handleRequest(const IncomingMessage& msg);
  void handleBatch(const IncomingMessage& msg);
  // One count of the batch off, with its answer if any (none for a call the
  // client cancelled); once none is owed, the batch's answers go out as one
  // array.
  void batchAnswer(const std::shared_ptr<Batch>& batch, std::optional<std::string> line);
  void handleNotification(const IncomingMessage& msg);
  void handleOversized(const InputLine& line);
  void initialize(const IncomingMessage& msg);
  void setLevel(const IncomingMessage& msg);
  std::optional<AdmittedCall> admitCall(const IncomingMessage& msg);
  // Follows the job a call started, sending progress; the call's result.
  base::Result<base::Json> followForCall(const std::shared_ptr<Call>& call, const base::Json& snapshot,
                                         const base::Json& progressToken);
  // The text of an error answer for a call whose plug-in call failed.
  std::string failureText(const base::Error& err);
  // The plug-in's answer to a call: its answer to the client, now or after
  // following the job it started.
  void finishCall(const AdmittedCall& admitted, host::CallOutcome out);
  // Forgets the call and answers the client unless it cancelled the call.
  void answer(const AdmittedCall& admitted, const base::Result<base::Json>& result);
  // Forgets the call; false when the client cancelled it (no answer then).
  // When true, the caller answers and then lowers `answering_`.
  bool release(const std::string& key, const std::shared_ptr<Call>& call);
  // Ends a call's context and gives up its plug-in call.
  void giveUp(const std::shared_ptr<Call>& call);

  // Notifications go out at once; answers go out at once too, unless they
  // belong to the batch being handled on this thread.
  void send(const std::string& line) { out_(line); }
  void reply(const std::string& line);

  const ServerSettings settings_;
  const std::vector<base::Json> tools_;
  std::unordered_set<std::string> toolNames_;
  ToolBackend& backend_;
  LineSink out_;
  base::Logger log_;
  base::CancelableContext root_;  // parent of every call's context

  // Written by the reading thread; read by perception tasks.
  std::atomic<bool> initialized_{false};
  std::atomic<int> minSeverity_;
  std::atomic<bool> batches_{false};  // the negotiated revision takes batches

  std::mutex mu_;
  std::condition_variable released_;  // a call left calls_
  std::unordered_map<std::string, std::shared_ptr<Call>> calls_;
  int answering_ = 0;  // answers being written for calls already released
  std::string shutdownReason_;

  base::TaskGroup tasks_;  // last: its destructor joins tasks that use the rest
};

}  // namespace mcp
