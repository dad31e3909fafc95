// The host's services as one operation each: storage and configuration,
// language models, events, logging and liveness, resources and skills,
// chains, routing and secrets, memory. Each operation makes one host call
// whose method is also the capability that unlocks it; host errors,
// time-outs, cancellations and decoding errors come back unchanged.
//
// The SDK supplies the connection and its bookkeeping through the protected
// hooks; every operation may be called from any task, concurrently.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "pluginbus/conn.h"
#include "pluginbus/envelope.h"
#include "pluginsdk/host_records.h"
#include "pluginsdk/records.h"

namespace pluginsdk {

// Time-out of every host call unless a method says otherwise.
inline constexpr std::chrono::seconds hostCallTimeout{30};
// Time-out of the language-model calls when the request names none.
inline constexpr std::chrono::seconds modelCallTimeout{120};

// Receives one delivered event for a subscription.
using EventHandler = std::function<void(const base::ContextPtr& ctx, const RuntimeEvent& event)>;
// Receives one streamed completion chunk; an error ends the stream.
using LLMStreamHandler = std::function<base::Error(const base::ContextPtr& ctx, const LLMStreamChunk& chunk)>;

// The time-out a completion request asks for: its "timeout_seconds" to the
// nanosecond when above 0 (far too large a value waits as long as a
// duration can), else two minutes.
std::chrono::nanoseconds modelCallTimeoutFor(const LLMCompleteRequest& request);

class HostServices {
 public:
  virtual ~HostServices() = default;

  // --- plug-in configuration and storage ---
  // The configuration the host answers; when it answers one, the SDK keeps
  // a copy as its own.
  base::Result<base::Json> UpdatePluginConfig(const base::ContextPtr& ctx, const base::Json& config);
  base::Result<StorageLookup> GetPluginStorage(const base::ContextPtr& ctx, const std::string& ns,
                                               const std::string& key);
  base::Result<std::optional<PluginStorageEntry>> PutPluginStorage(const base::ContextPtr& ctx, const std::string& ns,
                                                                   const std::string& key, const base::Json& value);
  base::Result<bool> DeletePluginStorage(const base::ContextPtr& ctx, const std::string& ns, const std::string& key);
  base::Result<StoragePage> ListPluginStorage(const base::ContextPtr& ctx, const std::string& ns,
                                              const std::string& cursor, int64_t limit);

  // --- language model ---
  base::Result<LLMCompleteResponse> LLMComplete(const base::ContextPtr& ctx, const LLMCompleteRequest& request);
  // Chunks reach `handler` on the connection's read task, so it must return
  // quickly; the first error it returns (or a chunk that cannot be decoded)
  // cancels the stream and is what this returns.
  base::Error LLMStream(const base::ContextPtr& ctx, const LLMCompleteRequest& request, LLMStreamHandler handler);

  // --- events, logging and liveness ---
  base::Error PublishEvent(const base::ContextPtr& ctx, const std::string& type, const base::Json& data);
  base::Result<std::string> SubscribeEvent(const base::ContextPtr& ctx, const std::string& pattern,
                                           EventHandler handler);
  base::Result<std::string> SubscribeAgentEvents(const base::ContextPtr& ctx, const std::string& pattern,
                                                 EventHandler handler);
  base::Error UnsubscribeEvent(const base::ContextPtr& ctx, const std::string& subscriptionID);
  base::Error UnsubscribeAgentEvents(const base::ContextPtr& ctx, const std::string& subscriptionID);
  base::Error Log(const base::ContextPtr& ctx, const std::string& level, const std::string& message,
                  const base::Json& data);
  base::Result<PingResponse> Ping(const base::ContextPtr& ctx);

  // --- resources and skills ---
  base::Result<ResourcePage> ListResources(const base::ContextPtr& ctx, const std::string& cursor, int64_t limit);
  base::Result<ResourceReadResponse> ReadResource(const base::ContextPtr& ctx, const std::string& uri);
  base::Result<SkillPage> ListSkills(const base::ContextPtr& ctx, const std::string& cursor, int64_t limit);
  base::Result<SkillDetail> GetSkill(const base::ContextPtr& ctx, const std::string& name, bool includeBody);
  base::Result<std::vector<ActiveSkill>> ListActiveSkills(const base::ContextPtr& ctx, const std::string& chainID);
  base::Result<SkillInstallResult> InstallSkill(const base::ContextPtr& ctx, const std::string& name,
                                                std::string_view archive);
  base::Result<bool> DeleteSkill(const base::ContextPtr& ctx, const std::string& name);
  base::Result<SkillMutationResult> ActivateSkills(const base::ContextPtr& ctx, const std::string& chainID,
                                                   const std::vector<std::string>& names);
  base::Result<SkillMutationResult> DeactivateSkills(const base::ContextPtr& ctx, const std::string& chainID,
                                                     const std::vector<std::string>& names);

  // --- chains, routing and secrets ---
  base::Result<ChainState> GetChainState(const base::ContextPtr& ctx, const std::string& chainID);
  base::Result<std::vector<ChainNode>> ListChainNodes(const base::ContextPtr& ctx, const std::string& chainID,
                                                      int64_t limit, int64_t fromSeq,
                                                      std::optional<bool> includeCompressed = std::nullopt);
  base::Result<AppendChainNodeResult> AppendChainNode(const base::ContextPtr& ctx,
                                                      const AppendChainNodeRequest& request);
  base::Result<ChildChainResult> CreateChildChain(const base::ContextPtr& ctx, const std::string& purpose,
                                                  const std::string& routingKey);
  base::Result<ChainCloseResult> CloseChain(const base::ContextPtr& ctx, const std::string& chainID,
                                            const std::string& reason);
  base::Result<ChainArchiveResult> ArchiveChain(const base::ContextPtr& ctx, const std::string& chainID,
                                                const std::string& reason);
  base::Result<ChainDeleteResult> DeleteChain(const base::ContextPtr& ctx, const std::string& chainID);
  base::Result<RoutingBindResult> BindRouting(const base::ContextPtr& ctx, const std::string& routingKey,
                                              const std::string& chainID);
  base::Result<RoutingResolveResult> ResolveRouting(const base::ContextPtr& ctx, const std::string& routingKey);
  base::Result<RoutingUnbindResult> UnbindRouting(const base::ContextPtr& ctx, const std::string& routingKey,
                                                  const std::string& expectedChainID);
  base::Result<RoutingPage> ListRouting(const base::ContextPtr& ctx, const std::string& cursor, int64_t limit);
  base::Result<SecretLookup> GetSecret(const base::ContextPtr& ctx, const std::string& name);

  // --- memory ---
  base::Result<std::vector<EpisodicMemoryItem>> RecallEpisodic(const base::ContextPtr& ctx, const std::string& query,
                                                               int64_t topK);
  base::Result<std::vector<EpisodicMemoryItem>> SearchEpisodic(const base::ContextPtr& ctx, const std::string& userID,
                                                               const std::string& query, int64_t topK);
  base::Result<std::string> StoreEpisodic(const base::ContextPtr& ctx, const std::string& content,
                                          const std::string& userID, const std::string& userName, double importance,
                                          const std::string& sourceChainID);
  base::Result<CognitiveSearchResult> SearchCognition(const base::ContextPtr& ctx, const std::string& query,
                                                      int64_t topK, int64_t maxDepth);
  base::Result<std::string> AddCognitionWithEdges(const base::ContextPtr& ctx, const std::string& nodeType,
                                                  const std::string& title, const std::string& content,
                                                  const std::string& sourceChainID,
                                                  const std::vector<CognitiveEdgeInput>& edges);
  base::Result<std::string> AddCognition(const base::ContextPtr& ctx, const std::string& nodeType,
                                         const std::string& title, const std::string& content,
                                         const std::string& sourceChainID);
  base::Error ReinforceCognition(const base::ContextPtr& ctx, const std::string& nodeID, bool success);
  base::Error PushSensory(const base::ContextPtr& ctx, const std::string& key, const std::string& content,
                          const base::Json& extra);
  base::Result<std::vector<SensoryMemoryItem>> CheckSensory(const base::ContextPtr& ctx, const std::string& key);
  base::Result<ResolvedUser> ResolveUser(const base::ContextPtr& ctx, const std::string& platform,
                                         const std::string& platformUserID, const std::string& name);
  base::Error SetUserName(const base::ContextPtr& ctx, const std::string& userID, const std::string& name);
  base::Error LinkUserIdentity(const base::ContextPtr& ctx, const std::string& userID, const std::string& platform,
                               const std::string& platformUserID);

 protected:
  // One host call: the connection-closed error without a connection, else
  // the call with `timeout`, streamed partial results to `onStream`.
  virtual base::WithError<std::optional<pluginbus::Envelope>> hostCall(const base::ContextPtr& ctx,
                                                                       std::string_view method,
                                                                       const base::Json& params,
                                                                       std::chrono::nanoseconds timeout,
                                                                       pluginbus::StreamHandler onStream) = 0;
  // Whether a connection is there now (checked before local refusals).
  virtual bool connected() const = 0;
  virtual void keepConfig(const base::Json& config) = 0;
  virtual void fileEventHandler(const std::string& subscriptionID, EventHandler handler) = 0;
  virtual void forgetEventHandler(const std::string& subscriptionID) = 0;

 private:
  // Calls `method` and decodes its result as `Decoded` (no result: the zero
  // record).
  template <typename Decoded>
  base::Result<Decoded> ask(const base::ContextPtr& ctx, std::string_view method, const base::Json& params,
                            std::chrono::nanoseconds timeout = hostCallTimeout);
  // Calls `method` whose result is not read.
  base::Error tell(const base::ContextPtr& ctx, std::string_view method, const base::Json& params);
  base::Result<std::string> subscribe(const base::ContextPtr& ctx, std::string_view method,
                                      const std::string& pattern, EventHandler handler);
  base::Error unsubscribe(const base::ContextPtr& ctx, std::string_view method, const std::string& subscriptionID);
  base::Result<std::string> addCognition(const base::ContextPtr& ctx, const std::string& nodeType,
                                         const std::string& title, const std::string& content,
                                         const std::string& sourceChainID, base::Json edges);
};

}  // namespace pluginsdk
