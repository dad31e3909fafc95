// One host call per service operation: params built from the arguments
// (listed keys always written, null for an absent list, object or value),
// the answer's result decoded into its record.
#include "pluginsdk/host_services.h"

#include <openssl/evp.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

#include "base/scope_exit.h"

namespace pluginsdk {
namespace {

// A list argument: null when empty (never filled), as lists travel.
base::Json stringsOrNull(const std::vector<std::string>& items) {
  // An empty list therefore reaches the host as null and not as []: deactivating with no names
  // sends "names": null.
  if (items.empty()) return nullptr;
  base::Json list = base::Json::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

// An object argument: null when absent.
base::Json objectOrNull(const base::Json& value) { return value.is_object() ? value : base::Json(nullptr); }

// The archive in standard Base64 with padding.
std::string base64(std::string_view bytes) {
  // Base64 turns each started group of three bytes into four characters, so 4 bytes give 4 * ((4 +
  // 2) / 3) = 8 characters and 0 bytes give none. EVP_EncodeBlock also writes a terminating NUL,
  // which lands on the string's own terminator, so the buffer needs no extra byte.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so the string ends at the last Base64 character.
  out.resize(static_cast<size_t>(written));
  return out;
}

// Gives back a reference, either into the answer or to one shared null value, so the caller must
// keep the answer in a named variable while it reads the result. A missing envelope and an
// envelope without a result look the same to the decoders: both are null.
const base::Json& resultOf(const std::optional<pluginbus::Envelope>& answer) {
  static const base::Json none;
  if (!answer || !answer->Result) return none;
  return *answer->Result;
}

// The answer's result as its record; a skill mutation answers as a tool does.
template <typename Decoded>
base::Result<Decoded> decodeResult(const base::Json& result) {
  // Chosen at compile time, so a record type needs only the decoder of its own branch. ToolResult
  // has a decoder of its own and does not go through recordFromJson.
  if constexpr (std::is_same_v<Decoded, ToolResult>) {
    return toolResultFromJson(result);
  } else {
    return recordFromJson<Decoded>(result);
  }
}

}  // namespace

// Turns the request's own limit in seconds into the wait for the host call: 2.5 becomes
// 2,500,000,000 ns. An unset, zero or negative limit falls back to modelCallTimeout. The test is
// written as !(x > 0) because NaN fails every comparison and so takes the fallback as well.
std::chrono::nanoseconds modelCallTimeoutFor(const LLMCompleteRequest& request) {
  if (!request.TimeoutSeconds || !(*request.TimeoutSeconds > 0)) return modelCallTimeout;
  // Multiplied as a double, since the product may exceed the 64-bit range; the bound tested next
  // is 2^63, reached at about 9.22e9 seconds, and infinity ends there too.
  const double nanos = *request.TimeoutSeconds * 1e9;
  // Beyond what a duration holds, wait as long as one can say.
  if (nanos >= 9.2233720368547758e18) return std::chrono::nanoseconds::max();
  // The cast is defined only for values that fit, so it has to stay behind the range check.
  // Fractions of a nanosecond are cut off.
  return std::chrono::nanoseconds(static_cast<int64_t>(nanos));
}

// The common path of the operations that return a record: call, stop at a call error, then decode.
// The caller gets either the call's error or the decoder's verdict, and a result is never decoded
// after a failed call. Callers that pass no timeout get the default from the declaration.
template <typename Decoded>
base::Result<Decoded> HostServices::ask(const base::ContextPtr& ctx, std::string_view method,
                                        const base::Json& params, std::chrono::nanoseconds timeout) {
  // Held in a local because resultOf returns a reference into it; the last argument is the chunk
  // callback, which only LLMStream supplies.
  auto answer = hostCall(ctx, method, params, timeout, nullptr);
  if (answer.error) return answer.error;
  return decodeResult<Decoded>(resultOf(answer.value));
}

// For operations whose result nobody reads: whatever the host puts into the answer is dropped
// unexamined, and only the call's error comes back.
base::Error HostServices::tell(const base::ContextPtr& ctx, std::string_view method, const base::Json& params) {
  return hostCall(ctx, method, params, hostCallTimeout, nullptr).error;
}

// --- plug-in configuration and storage ---

base::Result<base::Json> HostServices::UpdatePluginConfig(const base::ContextPtr& ctx, const base::Json& config) {
  // Unlike the other object arguments, a config that is not an object is sent as {} and not as
  // null.
  auto answer = ask<PluginConfigUpdate>(
      ctx, "plugin.config.update", {{"config", config.is_object() ? config : base::Json::object()}});
  if (!answer.ok()) return answer.error();
  // An answer without a config is still a success: the caller gets null and keepConfig is not
  // called.
  if (!answer->Config) return base::Json(nullptr);
  // What is kept is the config the host answered with, not the one passed in, so the two may
  // differ.
  keepConfig(*answer->Config);
  return *answer->Config;
}

// The lookup record is returned whole, so the caller must read from it what the host said about
// the key; a returned error means the call or the decoding failed.
base::Result<StorageLookup> HostServices::GetPluginStorage(const base::ContextPtr& ctx, const std::string& ns,
                                                           const std::string& key) {
  return ask<StorageLookup>(ctx, "plugin.storage.get", {{"namespace", ns}, {"key", key}});
}

base::Result<std::optional<PluginStorageEntry>> HostServices::PutPluginStorage(const base::ContextPtr& ctx,
                                                                               const std::string& ns,
                                                                               const std::string& key,
                                                                               const base::Json& value) {
  // The value travels as given, whatever its JSON type; a null value is sent as null and is not
  // turned into a deletion here.
  auto answer = ask<StorageWrite>(ctx, "plugin.storage.put", {{"namespace", ns}, {"key", key}, {"value", value}});
  if (!answer.ok()) return answer.error();
  // Entry is optional, so a successful write may still come back without an entry. It is moved out
  // because the decoded record ends with this function.
  return std::move(answer->Entry);
}

base::Result<bool> HostServices::DeletePluginStorage(const base::ContextPtr& ctx, const std::string& ns,
                                                     const std::string& key) {
  auto answer = ask<DeletionResult>(ctx, "plugin.storage.delete", {{"namespace", ns}, {"key", key}});
  if (!answer.ok()) return answer.error();
  // False is a valid outcome reported by the host, distinct from an error, which means that no
  // usable answer arrived.
  return answer->Deleted;
}

base::Result<StoragePage> HostServices::ListPluginStorage(const base::ContextPtr& ctx, const std::string& ns,
                                                          const std::string& cursor, int64_t limit) {
  // Cursor and limit are forwarded unchecked, an empty cursor as "" and not as null. Nothing here
  // loops over pages: each call fetches one page.
  return ask<StoragePage>(ctx, "plugin.storage.list", {{"namespace", ns}, {"cursor", cursor}, {"limit", limit}});
}

// --- language model ---

base::Result<LLMCompleteResponse> HostServices::LLMComplete(const base::ContextPtr& ctx,
                                                            const LLMCompleteRequest& request) {
  // Encoding can fail, and then the error is returned before anything is sent.
  auto params = base::recordJson(request);
  if (!params.ok()) return params.error();
  // The request's limit also bounds the wait on this side, so a long completion is not cut short
  // by the default timeout of ordinary calls.
  return ask<LLMCompleteResponse>(ctx, "llm.complete", *params, modelCallTimeoutFor(request));
}

// Blocks until the call ends, handing each decoded chunk to the handler on the way. A chunk that
// fails to decode, or a handler that returns an error, cancels the call and becomes the return
// value. The final answer's result is not returned.
base::Error HostServices::LLMStream(const base::ContextPtr& ctx, const LLMCompleteRequest& request,
                                    LLMStreamHandler handler) {
  if (!connected()) return pluginbus::connectionClosedError();
  // Refused up front, so that onChunk can call the handler without testing it.
  if (!handler) return base::Error::make("nil llm stream handler");
  auto params = base::recordJson(request);
  if (!params.ok()) return params.error();

  // Shared with the stream handler, which the read task may still be running
  // when the call has returned.
  struct streamState {
    // Moved in once and owned by the state, so it stays alive for a chunk that is still being
    // processed after LLMStream has returned.
    LLMStreamHandler handler;
    // The handler receives the stream's context and not the caller's, so it can notice that the
    // stream has been cancelled.
    base::ContextPtr ctx;
    std::function<void()> cancel;
    // Guards only the error below; the other fields are set before the callback exists and are not
    // changed afterwards.
    std::mutex mu;
    base::Error first;  // the first decoding or handler error
  };
  // A context of its own lets a bad chunk end this call without cancelling the context the caller
  // passed in.
  auto stream = base::withCancel(ctx);
  auto state = std::make_shared<streamState>();
  state->handler = std::move(handler);
  state->ctx = stream.ctx;
  state->cancel = stream.cancel;
  // Cancels on every way out, including success, so the derived context does not outlive the call.
  // Being declared before the final lock, it runs after that lock is released.
  base::ScopeExit cancelOnExit([cancel = stream.cancel] { cancel(); });

  // Captures the shared state by value and no local by reference, because a late chunk may run
  // when this function's frame is gone.
  auto onChunk = [state](const pluginbus::Envelope& env) {
    {
      // The lock covers only the look at the error and is released before the handler runs, so a
      // slow handler does not block the thread that waits to return.
      std::lock_guard lock(state->mu);
      if (state->first) return;  // the stream is already being cancelled
    }
    // A chunk without params is decoded as null, leaving it to the decoder to accept or refuse it.
    auto chunk = recordFromJson<LLMStreamChunk>(env.Params ? *env.Params : base::Json());
    // The handler is called only for a chunk that decoded; otherwise the decoding error takes the
    // place of the handler's.
    base::Error err = chunk.ok() ? state->handler(state->ctx, *chunk) : chunk.error();
    if (!err) return;
    {
      std::lock_guard lock(state->mu);
      // Tested again because the lock was released while the handler ran. If two chunks fail, the
      // error recorded first is kept: later ones follow from a stream already going down.
      if (!state->first) state->first = err;
    }
    // Called after the lock is released, so that nothing cancel sets off runs under the mutex, and
    // after the error is stored, so that the woken caller finds it.
    state->cancel();  // the call sends CANCEL and ends
  };
  auto answer = hostCall(stream.ctx, "llm.stream", *params, modelCallTimeoutFor(request), onChunk);
  std::lock_guard lock(state->mu);
  // The recorded error goes first, since after a cancel the call's own error would tell only of
  // the cancellation. If the handler fails on the third chunk, the caller sees the handler's
  // error.
  if (state->first) return state->first;
  return answer.error;
}

// --- events, logging and liveness ---

base::Error HostServices::PublishEvent(const base::ContextPtr& ctx, const std::string& type, const base::Json& data) {
  // Data that is not an object, such as [1, 2] or a string, is sent as null; the event is still
  // published.
  return tell(ctx, "event.publish", {{"type", type}, {"data", objectOrNull(data)}});
}

// Shared by both kinds of event. The handler is filed only after the host has returned an id,
// because that id is the key under which it is filed; on any failure nothing is filed and the
// handler is dropped.
base::Result<std::string> HostServices::subscribe(const base::ContextPtr& ctx, std::string_view method,
                                                  const std::string& pattern, EventHandler handler) {
  if (!connected()) return pluginbus::connectionClosedError();
  if (!handler) return base::Error::make("nil event handler");
  auto answer = ask<SubscriptionResult>(ctx, method, {{"pattern", pattern}});
  if (!answer.ok()) return answer.error();
  // An empty id counts as a failure, because unsubscribe treats an empty id as nothing to do and
  // could never remove such a handler.
  if (answer->SubscriptionID.empty()) return base::Error::make("empty subscription id");
  fileEventHandler(answer->SubscriptionID, std::move(handler));
  return answer->SubscriptionID;
}

base::Error HostServices::unsubscribe(const base::ContextPtr& ctx, std::string_view method,
                                      const std::string& subscriptionID) {
  // Having no subscription is a success without a host call, so a caller may pass an id that was
  // never set.
  if (subscriptionID.empty()) return {};
  // The error is held back rather than returned at once, so that the handler is removed even when
  // the call fails.
  base::Error err = tell(ctx, method, {{"subscription_id", subscriptionID}});
  // Forgotten whatever the host said: a later delivery has nowhere to go.
  forgetEventHandler(subscriptionID);
  return err;
}

base::Result<std::string> HostServices::SubscribeEvent(const base::ContextPtr& ctx, const std::string& pattern,
                                                       EventHandler handler) {
  return subscribe(ctx, "event.subscribe", pattern, std::move(handler));
}

// Differs from SubscribeEvent only in the method name; both file their handlers through the same
// function. The id should go back through UnsubscribeAgentEvents, which names the matching host
// method.
base::Result<std::string> HostServices::SubscribeAgentEvents(const base::ContextPtr& ctx, const std::string& pattern,
                                                             EventHandler handler) {
  return subscribe(ctx, "agent.event.subscribe", pattern, std::move(handler));
}

base::Error HostServices::UnsubscribeEvent(const base::ContextPtr& ctx, const std::string& subscriptionID) {
  return unsubscribe(ctx, "event.unsubscribe", subscriptionID);
}

base::Error HostServices::UnsubscribeAgentEvents(const base::ContextPtr& ctx, const std::string& subscriptionID) {
  return unsubscribe(ctx, "agent.event.unsubscribe", subscriptionID);
}

base::Error HostServices::Log(const base::ContextPtr& ctx, const std::string& level, const std::string& message,
                              const base::Json& data) {
  // A log line is a host call like the others, with its error handed to the caller. The level is
  // passed on as text without being checked.
  return tell(ctx, "system.log", {{"level", level}, {"message", message}, {"data", objectOrNull(data)}});
}

base::Result<PingResponse> HostServices::Ping(const base::ContextPtr& ctx) {
  // Sends an empty object as params, not null.
  return ask<PingResponse>(ctx, "system.ping", base::Json::object());
}

// --- resources and skills ---

base::Result<ResourcePage> HostServices::ListResources(const base::ContextPtr& ctx, const std::string& cursor,
                                                       int64_t limit) {
  return ask<ResourcePage>(ctx, "resource.list", {{"cursor", cursor}, {"limit", limit}});
}

base::Result<ResourceReadResponse> HostServices::ReadResource(const base::ContextPtr& ctx, const std::string& uri) {
  return ask<ResourceReadResponse>(ctx, "resource.read", {{"uri", uri}});
}

base::Result<SkillPage> HostServices::ListSkills(const base::ContextPtr& ctx, const std::string& cursor,
                                                 int64_t limit) {
  return ask<SkillPage>(ctx, "skill.list", {{"cursor", cursor}, {"limit", limit}});
}

base::Result<SkillDetail> HostServices::GetSkill(const base::ContextPtr& ctx, const std::string& name,
                                                 bool includeBody) {
  return ask<SkillDetail>(ctx, "skill.get", {{"name", name}, {"include_body", includeBody}});
}

base::Result<std::vector<ActiveSkill>> HostServices::ListActiveSkills(const base::ContextPtr& ctx,
                                                                      const std::string& chainID) {
  auto answer = ask<ActiveSkillList>(ctx, "skill.active.list", {{"chain_id", chainID}});
  if (!answer.ok()) return answer.error();
  // The host wraps the list in a record; callers get just the list.
  return std::move(answer->Skills);
}

base::Result<SkillInstallResult> HostServices::InstallSkill(const base::ContextPtr& ctx, const std::string& name,
                                                            std::string_view archive) {
  // The archive may hold any bytes, including NUL, which is why it travels as text: 5 bytes become
  // 8 characters. An empty archive is sent as "".
  return ask<SkillInstallResult>(ctx, "skill.install", {{"name", name}, {"archive_base64", base64(archive)}});
}

base::Result<bool> HostServices::DeleteSkill(const base::ContextPtr& ctx, const std::string& name) {
  auto answer = ask<DeletionResult>(ctx, "skill.delete", {{"name", name}});
  if (!answer.ok()) return answer.error();
  return answer->Deleted;
}

base::Result<SkillMutationResult> HostServices::ActivateSkills(const base::ContextPtr& ctx, const std::string& chainID,
                                                               const std::vector<std::string>& names) {
  return ask<SkillMutationResult>(ctx, "skill.activate", {{"chain_id", chainID}, {"names", stringsOrNull(names)}});
}

base::Result<SkillMutationResult> HostServices::DeactivateSkills(const base::ContextPtr& ctx,
                                                                 const std::string& chainID,
                                                                 const std::vector<std::string>& names) {
  return ask<SkillMutationResult>(ctx, "skill.deactivate", {{"chain_id", chainID}, {"names", stringsOrNull(names)}});
}

// --- chains, routing and secrets ---

base::Result<ChainState> HostServices::GetChainState(const base::ContextPtr& ctx, const std::string& chainID) {
  return ask<ChainState>(ctx, "chain.state.get", {{"chain_id", chainID}});
}

base::Result<std::vector<ChainNode>> HostServices::ListChainNodes(const base::ContextPtr& ctx,
                                                                  const std::string& chainID, int64_t limit,
                                                                  int64_t fromSeq,
                                                                  std::optional<bool> includeCompressed) {
  base::Json params = {{"chain_id", chainID}, {"limit", limit}, {"from_seq", fromSeq}};
  // Written only when true, so unset and false send the same params and the host applies its own
  // default to both. This is the one key here that may be left out.
  if (includeCompressed.value_or(false)) params["include_compressed"] = true;
  // Calls the host directly instead of through ask, which decodes one record, while this answer is
  // an array.
  auto answer = hostCall(ctx, "chain.nodes.list", params, hostCallTimeout, nullptr);
  if (answer.error) return answer.error;
  // The result is the list itself.
  std::vector<ChainNode> nodes;
  const base::Json& result = resultOf(answer.value);
  // A null or missing result means no nodes and gives an empty list, not an error.
  if (result.is_null()) return nodes;
  // Any other shape, such as an object that wraps the list, is refused as a type error.
  if (!result.is_array()) return base::recordTypeError("[]ChainNode", result);
  // One node that cannot be read fails the whole call; the nodes read before it are not returned.
  if (base::Error err = fields::readValue(result, "chain.nodes.list", nodes)) return err;
  return nodes;
}

base::Result<AppendChainNodeResult> HostServices::AppendChainNode(const base::ContextPtr& ctx,
                                                                  const AppendChainNodeRequest& request) {
  // As in LLMComplete, a request that cannot be encoded fails before the host is called.
  auto params = base::recordJson(request);
  if (!params.ok()) return params.error();
  return ask<AppendChainNodeResult>(ctx, "chain.node.append", *params);
}

base::Result<ChildChainResult> HostServices::CreateChildChain(const base::ContextPtr& ctx, const std::string& purpose,
                                                              const std::string& routingKey) {
  return ask<ChildChainResult>(ctx, "chain.child.create", {{"purpose", purpose}, {"routing_key", routingKey}});
}

base::Result<ChainCloseResult> HostServices::CloseChain(const base::ContextPtr& ctx, const std::string& chainID,
                                                        const std::string& reason) {
  return ask<ChainCloseResult>(ctx, "chain.close", {{"chain_id", chainID}, {"reason", reason}});
}

base::Result<ChainArchiveResult> HostServices::ArchiveChain(const base::ContextPtr& ctx, const std::string& chainID,
                                                            const std::string& reason) {
  return ask<ChainArchiveResult>(ctx, "chain.archive", {{"chain_id", chainID}, {"reason", reason}});
}

base::Result<ChainDeleteResult> HostServices::DeleteChain(const base::ContextPtr& ctx, const std::string& chainID) {
  return ask<ChainDeleteResult>(ctx, "chain.delete", {{"chain_id", chainID}});
}

base::Result<RoutingBindResult> HostServices::BindRouting(const base::ContextPtr& ctx, const std::string& routingKey,
                                                          const std::string& chainID) {
  return ask<RoutingBindResult>(ctx, "routing.bind", {{"routing_key", routingKey}, {"chain_id", chainID}});
}

base::Result<RoutingResolveResult> HostServices::ResolveRouting(const base::ContextPtr& ctx,
                                                                const std::string& routingKey) {
  return ask<RoutingResolveResult>(ctx, "routing.resolve", {{"routing_key", routingKey}});
}

base::Result<RoutingUnbindResult> HostServices::UnbindRouting(const base::ContextPtr& ctx,
                                                              const std::string& routingKey,
                                                              const std::string& expectedChainID) {
  // The expected chain is only forwarded; no comparison with the current binding is made here. An
  // empty string is sent as "" and not left out.
  return ask<RoutingUnbindResult>(ctx, "routing.unbind",
                                  {{"routing_key", routingKey}, {"expected_chain_id", expectedChainID}});
}

base::Result<RoutingPage> HostServices::ListRouting(const base::ContextPtr& ctx, const std::string& cursor,
                                                    int64_t limit) {
  return ask<RoutingPage>(ctx, "routing.list", {{"cursor", cursor}, {"limit", limit}});
}

base::Result<SecretLookup> HostServices::GetSecret(const base::ContextPtr& ctx, const std::string& name) {
  return ask<SecretLookup>(ctx, "secret.get", {{"name", name}});
}

// --- memory ---

base::Result<std::vector<EpisodicMemoryItem>> HostServices::RecallEpisodic(const base::ContextPtr& ctx,
                                                                           const std::string& query, int64_t topK) {
  // Sends no user id; SearchEpisodic is the variant that passes one along.
  auto answer = ask<EpisodicItems>(ctx, "memory.episodic.recall", {{"query", query}, {"top_k", topK}});
  if (!answer.ok()) return answer.error();
  return std::move(answer->Items);
}

base::Result<std::vector<EpisodicMemoryItem>> HostServices::SearchEpisodic(const base::ContextPtr& ctx,
                                                                           const std::string& userID,
                                                                           const std::string& query, int64_t topK) {
  auto answer =
      ask<EpisodicItems>(ctx, "memory.episodic.search", {{"user_id", userID}, {"query", query}, {"top_k", topK}});
  if (!answer.ok()) return answer.error();
  return std::move(answer->Items);
}

base::Result<std::string> HostServices::StoreEpisodic(const base::ContextPtr& ctx, const std::string& content,
                                                      const std::string& userID, const std::string& userName,
                                                      double importance, const std::string& sourceChainID) {
  // Importance is forwarded without clamping or a range check.
  auto answer = ask<StoredID>(ctx, "memory.episodic.store",
                              {{"content", content},
                               {"user_id", userID},
                               {"user_name", userName},
                               {"importance", importance},
                               {"source_chain_id", sourceChainID}});
  if (!answer.ok()) return answer.error();
  return std::move(answer->ID);
}

base::Result<CognitiveSearchResult> HostServices::SearchCognition(const base::ContextPtr& ctx,
                                                                  const std::string& query, int64_t topK,
                                                                  int64_t maxDepth) {
  return ask<CognitiveSearchResult>(ctx, "memory.cognitive.search",
                                    {{"query", query}, {"top_k", topK}, {"max_depth", maxDepth}});
}

// Both public variants end here, so they send the same keys. Edges must already be null or an
// array of encoded edges; they are taken by value so that the list can be moved into the params.
base::Result<std::string> HostServices::addCognition(const base::ContextPtr& ctx, const std::string& nodeType,
                                                     const std::string& title, const std::string& content,
                                                     const std::string& sourceChainID, base::Json edges) {
  auto answer = ask<CognitionNodeID>(ctx, "memory.cognitive.add",
                                     {{"node_type", nodeType},
                                      {"title", title},
                                      {"content", content},
                                      {"source_chain_id", sourceChainID},
                                      {"edges", std::move(edges)}});
  if (!answer.ok()) return answer.error();
  return std::move(answer->NodeID);
}

base::Result<std::string> HostServices::AddCognitionWithEdges(const base::ContextPtr& ctx,
                                                              const std::string& nodeType, const std::string& title,
                                                              const std::string& content,
                                                              const std::string& sourceChainID,
                                                              const std::vector<CognitiveEdgeInput>& edges) {
  base::Json list = nullptr;  // no edges: an absent list
  for (const auto& edge : edges) {
    auto item = base::recordJson(edge);
    // The edges are encoded before the host call, so one bad edge means that no node is added at
    // all.
    if (!item.ok()) return item.error();
    // The array is created at the first edge: two edges give an array of two, while an empty
    // vector leaves null, the same params that AddCognition sends.
    if (list.is_null()) list = base::Json::array();
    list.push_back(std::move(*item));
  }
  return addCognition(ctx, nodeType, title, content, sourceChainID, std::move(list));
}

base::Result<std::string> HostServices::AddCognition(const base::ContextPtr& ctx, const std::string& nodeType,
                                                     const std::string& title, const std::string& content,
                                                     const std::string& sourceChainID) {
  return addCognition(ctx, nodeType, title, content, sourceChainID, nullptr);
}

base::Error HostServices::ReinforceCognition(const base::ContextPtr& ctx, const std::string& nodeID, bool success) {
  return tell(ctx, "memory.cognitive.reinforce", {{"node_id", nodeID}, {"success", success}});
}

base::Error HostServices::PushSensory(const base::ContextPtr& ctx, const std::string& key, const std::string& content,
                                      const base::Json& extra) {
  // The arguments win over keys of the same names in the extra object.
  base::Json params = extra.is_object() ? extra : base::Json::object();
  // Has to follow the copy of extra to take precedence: extra {"key": "x", "n": 1} with key "k" is
  // sent with "key": "k" and "n": 1. An extra that is not an object is ignored, and the call goes
  // out with these two keys alone.
  params["key"] = key;
  params["content"] = content;
  return tell(ctx, "memory.sensory.push", params);
}

base::Result<std::vector<SensoryMemoryItem>> HostServices::CheckSensory(const base::ContextPtr& ctx,
                                                                        const std::string& key) {
  auto answer = ask<SensoryItems>(ctx, "memory.sensory.check", {{"key", key}});
  if (!answer.ok()) return answer.error();
  // An empty list is a normal answer and comes back as a success.
  return std::move(answer->Items);
}

base::Result<ResolvedUser> HostServices::ResolveUser(const base::ContextPtr& ctx, const std::string& platform,
                                                     const std::string& platformUserID, const std::string& name) {
  return ask<ResolvedUser>(ctx, "memory.users.resolve",
                           {{"platform", platform}, {"platform_user_id", platformUserID}, {"name", name}});
}

base::Error HostServices::SetUserName(const base::ContextPtr& ctx, const std::string& userID,
                                      const std::string& name) {
  return tell(ctx, "memory.users.set_name", {{"user_id", userID}, {"name", name}});
}

base::Error HostServices::LinkUserIdentity(const base::ContextPtr& ctx, const std::string& userID,
                                           const std::string& platform, const std::string& platformUserID) {
  return tell(ctx, "memory.users.link_identity",
              {{"user_id", userID}, {"platform", platform}, {"platform_user_id", platformUserID}});
}

}  // namespace pluginsdk
