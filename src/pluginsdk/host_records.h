// The records of the host services a plug-in may call: storage, language
// models, resources and skills, chains and routing, memory. Each is written
// and read through its field table (host_records.cpp), so its key order and
// omission rules are stated once. Object-valued fields hold an object of
// generic values; `std::optional` marks values whose absence is not the
// same as empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "pluginsdk/record_fields.h"
#include "pluginsdk/records.h"

namespace pluginsdk {

// --- storage ---

struct PluginStorageEntry {
  std::string Namespace{};
  std::string Key{};
  std::optional<base::Json> Value{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
  bool operator==(const PluginStorageEntry&) const = default;
};

// --- language model ---

struct LLMToolCall {
  std::string ID{};
  std::string Name{};
  std::optional<base::Json> Args{};
  std::string ArgsRaw{};
  std::string ParallelGroup{};
  bool operator==(const LLMToolCall&) const = default;
};

struct LLMMessage {
  std::string Role{};
  std::optional<base::Json> Content{};
  std::string Name{};
  std::string ToolCallID{};
  std::vector<LLMToolCall> ToolCalls{};
  bool operator==(const LLMMessage&) const = default;
};

struct LLMToolDefinition {
  std::string Name{};
  std::string Description{};
  std::optional<base::Json> Parameters{};
  std::optional<std::string> ParallelGroup{};
  bool operator==(const LLMToolDefinition&) const = default;
};

struct LLMUsage {
  int64_t InputTokens = 0;
  int64_t OutputTokens = 0;
  int64_t TotalTokens = 0;
  int64_t CachedInputTokens = 0;
  int64_t ReasoningTokens = 0;
  bool operator==(const LLMUsage&) const = default;
};

struct LLMCompleteRequest {
  std::string Purpose{};
  std::vector<LLMMessage> Messages{};
  std::vector<LLMToolDefinition> Tools{};
  std::optional<double> Temperature{};
  std::optional<int64_t> MaxTokens{};
  std::vector<std::string> Stop{};
  std::string ToolFormat{};
  std::optional<base::Json> Extra{};
  std::string ChainID{};
  std::string NodeID{};
  std::optional<double> TimeoutSeconds{};
  bool operator==(const LLMCompleteRequest&) const = default;
};

struct LLMCompleteResponse {
  std::string Content{};
  std::vector<LLMToolCall> ToolCalls{};
  std::string FinishReason{};
  std::optional<LLMUsage> Usage{};
  std::string RawModelID{};  // "model_id"
  bool operator==(const LLMCompleteResponse&) const = default;
};

struct LLMStreamChunk {
  std::string Content{};
  std::vector<LLMToolCall> ToolCalls{};
  std::string FinishReason{};
  std::optional<LLMUsage> Usage{};
  bool Done = false;
  std::string Error{};
  bool operator==(const LLMStreamChunk&) const = default;
};

// --- system and resources ---

struct PingResponse {
  std::string Pong{};
  bool operator==(const PingResponse&) const = default;
};

struct ResourceItem {
  std::string URI{};
  std::string Name{};
  std::string Skill{};
  std::string Path{};
  std::string MIMEType{};
  bool Required = false;
  int64_t Size = 0;
  bool operator==(const ResourceItem&) const = default;
};

struct ResourceReadResponse {
  std::string URI{};
  std::string MIMEType{};
  std::string Contents{};
  std::string Encoding{};
  bool operator==(const ResourceReadResponse&) const = default;
};

// --- skills ---

struct SkillInfo {
  std::string Name{};
  std::string Description{};
  std::string WhenToUse{};
  std::vector<std::string> TriggerKeywords{};
  std::string Version{};
  std::string Author{};
  std::string Path{};
  bool DisableModelInvocation = false;
  bool UserInvocable = false;
  std::vector<std::string> AllowedTools{};
  std::vector<std::string> DisallowedTools{};
  std::string Model{};
  std::string Effort{};
  std::string Context{};
  std::string Agent{};
  std::string Shell{};
  std::vector<std::string> Paths{};
  std::vector<std::string> ResourceFiles{};
  std::vector<std::string> RequiredFiles{};
  std::vector<std::string> UsageLogic{};
  std::optional<base::Json> Metadata{};
  std::string License{};
  std::string Compatibility{};
  std::string Hash{};
  std::string LoadedAt{};
  std::string Source{};
  std::string Status{};
  std::string LoadError{};
  bool operator==(const SkillInfo&) const = default;
};

struct SkillDetail : SkillInfo {
  std::string Body{};
  bool operator==(const SkillDetail&) const = default;
};

struct ActiveSkill {
  std::string Name{};
  bool Available = false;
  std::optional<SkillInfo> Skill{};
  bool operator==(const ActiveSkill&) const = default;
};

struct SkillInstallResult {
  std::string Status{};
  std::string Name{};
  std::string Path{};
  std::optional<SkillInfo> Skill{};
  bool operator==(const SkillInstallResult&) const = default;
};

// Same keys and rules as a tool's result.
using SkillMutationResult = ToolResult;

// --- chains and routing ---

struct ChainState {
  std::string ID{};
  std::optional<std::string> ParentChainID{};
  bool IsMain = false;
  std::string Status{};
  std::optional<std::string> Purpose{};
  int64_t NodeCount = 0;
  int64_t LastSequence = 0;
  int64_t NextSequence = 0;
  std::string CreatedAt{};
  std::string UpdatedAt{};
  bool operator==(const ChainState&) const = default;
};

struct ChainNode {
  std::string ID{};
  std::string ChainID{};
  int64_t Sequence = 0;
  int64_t Seq = 0;
  std::string NodeType{};
  std::string Role{};
  std::optional<base::Json> Content{};
  std::optional<base::Json> Metadata{};
  double ImportanceScore = 0;
  bool IsCompressed = false;
  std::optional<std::string> CompressedBy{};
  std::optional<std::string> ParentNodeID{};
  std::string CreatedAt{};
  bool operator==(const ChainNode&) const = default;
};

struct AppendChainNodeRequest {
  std::string ChainID{};
  std::string NodeType{};
  std::string Role{};
  std::optional<base::Json> Content{};  // any value; null when absent
  std::optional<base::Json> Metadata{};
  double ImportanceScore = 0;
  bool operator==(const AppendChainNodeRequest&) const = default;
};

struct AppendChainNodeResult {
  int64_t Seq = 0;
  std::string NodeID{};
  ChainNode Node{};
  bool operator==(const AppendChainNodeResult&) const = default;
};

struct ChildChainResult {
  std::string ChainID{};
  std::optional<std::string> ParentChainID{};
  std::optional<std::string> Purpose{};
  std::string RoutingKey{};
  std::string Status{};
  bool Created = false;
  bool operator==(const ChildChainResult&) const = default;
};

struct ChainCloseResult : ChainState {
  bool Closed = false;
  bool operator==(const ChainCloseResult&) const = default;
};

struct ChainArchiveResult : ChainState {
  bool Archived = false;
  std::vector<std::string> RoutingKeysRemoved{};
  std::map<std::string, std::string> RoutingCleanupErrors{};
  bool operator==(const ChainArchiveResult&) const = default;
};

struct ChainDeleteResult {
  std::string ChainID{};
  std::string Status{};
  bool Deleted = false;
  std::optional<base::Json> Cleanup{};
  bool MemoryPreserved = false;
  std::vector<std::string> RoutingKeysRemoved{};
  std::map<std::string, std::string> RoutingCleanupErrors{};
  bool operator==(const ChainDeleteResult&) const = default;
};

struct RoutingEntry {
  std::string RoutingKey{};
  std::string ChainID{};
  bool operator==(const RoutingEntry&) const = default;
};

struct RoutingBindResult {
  std::string RoutingKey{};
  std::string ChainID{};
  bool Bound = false;
  bool Replaced = false;
  std::optional<std::string> PreviousChainID{};
  bool operator==(const RoutingBindResult&) const = default;
};

struct RoutingResolveResult {
  std::string RoutingKey{};
  std::string ChainID{};
  std::optional<std::string> ParentChainID{};
  std::optional<std::string> Purpose{};
  std::string Status{};
  bool Found = false;
  bool operator==(const RoutingResolveResult&) const = default;
};

struct RoutingUnbindResult {
  std::string RoutingKey{};
  std::string ChainID{};
  bool Found = false;
  bool Unbound = false;
  bool Mismatch = false;
  bool operator==(const RoutingUnbindResult&) const = default;
};

// --- memory ---

struct EpisodicMemoryItem {
  std::string ID{};
  std::string Content{};
  std::string UserID{};
  std::string UserName{};
  double ImportanceScore = 0;
  double Similarity = 0;
  double Strength = 0;
  double Score = 0;
  std::string EventTime{};
  bool operator==(const EpisodicMemoryItem&) const = default;
};

struct CognitiveSearchResult {
  std::vector<std::string> ContextLines{};
  std::vector<std::string> NodeIDs{};
  bool operator==(const CognitiveSearchResult&) const = default;
};

struct CognitiveEdgeInput {
  std::string SourceID{};
  std::string TargetID{};
  std::string Relation{};
  double Weight = 0;
  bool operator==(const CognitiveEdgeInput&) const = default;
};

struct SensoryMemoryItem {
  std::string Platform{};
  std::string SenderID{};
  std::string UserID{};
  std::string ChatID{};
  std::string Text{};
  std::string Content{};
  std::string MessageUID{};
  std::string MessageType{};
  std::string Timestamp{};
  std::optional<base::Json> VisiblePayload{};
  bool operator==(const SensoryMemoryItem&) const = default;
};

struct MemoryUser {
  std::string ID{};
  std::optional<std::string> Name{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
  bool operator==(const MemoryUser&) const = default;
};

// --- results as the host answers them, for the calls that return more
// than one record or a part of one ---

struct PluginConfigUpdate {
  bool Accepted = false;
  std::optional<base::Json> Config{};
  bool operator==(const PluginConfigUpdate&) const = default;
};

struct StorageLookup {
  bool Found = false;
  std::optional<PluginStorageEntry> Entry{};
  bool operator==(const StorageLookup&) const = default;
};

struct StorageWrite {
  std::optional<PluginStorageEntry> Entry{};
  bool operator==(const StorageWrite&) const = default;
};

struct DeletionResult {
  bool Deleted = false;
  bool operator==(const DeletionResult&) const = default;
};

struct StoragePage {
  std::vector<PluginStorageEntry> Entries{};
  std::string NextCursor{};
  bool operator==(const StoragePage&) const = default;
};

struct SubscriptionResult {
  std::string SubscriptionID{};
  bool operator==(const SubscriptionResult&) const = default;
};

struct ResourcePage {
  std::vector<ResourceItem> Resources{};
  std::string NextCursor{};
  bool operator==(const ResourcePage&) const = default;
};

struct SkillPage {
  std::vector<SkillInfo> Skills{};
  std::string NextCursor{};
  bool operator==(const SkillPage&) const = default;
};

struct ActiveSkillList {
  std::string ChainID{};
  std::vector<ActiveSkill> Skills{};
  bool operator==(const ActiveSkillList&) const = default;
};

struct RoutingPage {
  std::vector<RoutingEntry> Routes{};
  std::string NextCursor{};
  bool operator==(const RoutingPage&) const = default;
};

struct SecretLookup {
  std::string Value{};
  bool Found = false;
  bool operator==(const SecretLookup&) const = default;
};

struct EpisodicItems {
  std::vector<EpisodicMemoryItem> Items{};
  bool operator==(const EpisodicItems&) const = default;
};

struct StoredID {
  std::string ID{};
  bool operator==(const StoredID&) const = default;
};

struct CognitionNodeID {
  std::string NodeID{};
  bool operator==(const CognitionNodeID&) const = default;
};

struct SensoryItems {
  std::vector<SensoryMemoryItem> Items{};
  bool operator==(const SensoryItems&) const = default;
};

struct ResolvedUser {
  MemoryUser User{};
  bool Created = false;
  bool operator==(const ResolvedUser&) const = default;
};

// --- field tables ---

#define PLUGINSDK_RECORD(Type) \
  template <>                  \
  struct recordFields<Type> {  \
    static constexpr std::string_view name = #Type;

PLUGINSDK_RECORD(PluginStorageEntry)
  static constexpr auto list = std::tuple{
      fields::always("namespace", &PluginStorageEntry::Namespace), fields::always("key", &PluginStorageEntry::Key),
      fields::alwaysAnyValue("value", &PluginStorageEntry::Value), fields::always("created_at", &PluginStorageEntry::CreatedAt),
      fields::always("updated_at", &PluginStorageEntry::UpdatedAt)};
};

PLUGINSDK_RECORD(LLMToolCall)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("id", &LLMToolCall::ID), fields::always("name", &LLMToolCall::Name), fields::anyValue("args", &LLMToolCall::Args),
      fields::unlessEmpty("args_raw", &LLMToolCall::ArgsRaw), fields::unlessEmpty("parallel_group", &LLMToolCall::ParallelGroup)};
};

PLUGINSDK_RECORD(LLMMessage)
  static constexpr auto list = std::tuple{
      fields::always("role", &LLMMessage::Role), fields::anyValue("content", &LLMMessage::Content),
      fields::unlessEmpty("name", &LLMMessage::Name), fields::unlessEmpty("tool_call_id", &LLMMessage::ToolCallID),
      fields::unlessEmpty("tool_calls", &LLMMessage::ToolCalls)};
};

PLUGINSDK_RECORD(LLMToolDefinition)
  static constexpr auto list = std::tuple{
      fields::always("name", &LLMToolDefinition::Name), fields::always("description", &LLMToolDefinition::Description),
      fields::object("parameters", &LLMToolDefinition::Parameters),
      fields::unlessEmpty("parallel_group", &LLMToolDefinition::ParallelGroup)};
};

PLUGINSDK_RECORD(LLMUsage)
  static constexpr auto list = std::tuple{
      fields::always("input_tokens", &LLMUsage::InputTokens), fields::always("output_tokens", &LLMUsage::OutputTokens),
      fields::always("total_tokens", &LLMUsage::TotalTokens), fields::unlessEmpty("cached_input_tokens", &LLMUsage::CachedInputTokens),
      fields::unlessEmpty("reasoning_tokens", &LLMUsage::ReasoningTokens)};
};

PLUGINSDK_RECORD(LLMCompleteRequest)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("purpose", &LLMCompleteRequest::Purpose), fields::always("messages", &LLMCompleteRequest::Messages),
      fields::unlessEmpty("tools", &LLMCompleteRequest::Tools), fields::unlessEmpty("temperature", &LLMCompleteRequest::Temperature),
      fields::unlessEmpty("max_tokens", &LLMCompleteRequest::MaxTokens), fields::unlessEmpty("stop", &LLMCompleteRequest::Stop),
      fields::unlessEmpty("tool_format", &LLMCompleteRequest::ToolFormat), fields::object("extra", &LLMCompleteRequest::Extra),
      fields::unlessEmpty("chain_id", &LLMCompleteRequest::ChainID), fields::unlessEmpty("node_id", &LLMCompleteRequest::NodeID),
      fields::unlessEmpty("timeout_seconds", &LLMCompleteRequest::TimeoutSeconds)};
};

PLUGINSDK_RECORD(LLMCompleteResponse)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("content", &LLMCompleteResponse::Content), fields::unlessEmpty("tool_calls", &LLMCompleteResponse::ToolCalls),
      fields::unlessEmpty("finish_reason", &LLMCompleteResponse::FinishReason),
      fields::unlessEmpty("usage", &LLMCompleteResponse::Usage), fields::unlessEmpty("model_id", &LLMCompleteResponse::RawModelID)};
};

PLUGINSDK_RECORD(LLMStreamChunk)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("content", &LLMStreamChunk::Content), fields::unlessEmpty("tool_calls", &LLMStreamChunk::ToolCalls),
      fields::unlessEmpty("finish_reason", &LLMStreamChunk::FinishReason), fields::unlessEmpty("usage", &LLMStreamChunk::Usage),
      fields::unlessEmpty("done", &LLMStreamChunk::Done), fields::unlessEmpty("error", &LLMStreamChunk::Error)};
};

PLUGINSDK_RECORD(PingResponse)
  static constexpr auto list = std::tuple{fields::always("pong", &PingResponse::Pong)};
};

PLUGINSDK_RECORD(ResourceItem)
  static constexpr auto list = std::tuple{
      fields::always("uri", &ResourceItem::URI),          fields::always("name", &ResourceItem::Name),
      fields::unlessEmpty("skill", &ResourceItem::Skill), fields::unlessEmpty("path", &ResourceItem::Path),
      fields::unlessEmpty("mime_type", &ResourceItem::MIMEType), fields::unlessEmpty("required", &ResourceItem::Required),
      fields::unlessEmpty("size", &ResourceItem::Size)};
};

PLUGINSDK_RECORD(ResourceReadResponse)
  static constexpr auto list = std::tuple{
      fields::always("uri", &ResourceReadResponse::URI), fields::unlessEmpty("mime_type", &ResourceReadResponse::MIMEType),
      fields::always("contents", &ResourceReadResponse::Contents), fields::unlessEmpty("encoding", &ResourceReadResponse::Encoding)};
};

PLUGINSDK_RECORD(SkillInfo)
  static constexpr auto list = std::tuple{
      fields::always("name", &SkillInfo::Name),
      fields::unlessEmpty("description", &SkillInfo::Description),
      fields::unlessEmpty("when_to_use", &SkillInfo::WhenToUse),
      fields::unlessEmpty("trigger_keywords", &SkillInfo::TriggerKeywords),
      fields::unlessEmpty("version", &SkillInfo::Version),
      fields::unlessEmpty("author", &SkillInfo::Author),
      fields::unlessEmpty("path", &SkillInfo::Path),
      fields::always("disable_model_invocation", &SkillInfo::DisableModelInvocation),
      fields::always("user_invocable", &SkillInfo::UserInvocable),
      fields::unlessEmpty("allowed_tools", &SkillInfo::AllowedTools),
      fields::unlessEmpty("disallowed_tools", &SkillInfo::DisallowedTools),
      fields::unlessEmpty("model", &SkillInfo::Model),
      fields::unlessEmpty("effort", &SkillInfo::Effort),
      fields::unlessEmpty("context", &SkillInfo::Context),
      fields::unlessEmpty("agent", &SkillInfo::Agent),
      fields::unlessEmpty("shell", &SkillInfo::Shell),
      fields::unlessEmpty("paths", &SkillInfo::Paths),
      fields::unlessEmpty("resource_files", &SkillInfo::ResourceFiles),
      fields::unlessEmpty("required_files", &SkillInfo::RequiredFiles),
      fields::unlessEmpty("usage_logic", &SkillInfo::UsageLogic),
      fields::object("metadata", &SkillInfo::Metadata),
      fields::unlessEmpty("license", &SkillInfo::License),
      fields::unlessEmpty("compatibility", &SkillInfo::Compatibility),
      fields::unlessEmpty("hash", &SkillInfo::Hash),
      fields::unlessEmpty("loaded_at", &SkillInfo::LoadedAt),
      fields::unlessEmpty("source", &SkillInfo::Source),
      fields::unlessEmpty("status", &SkillInfo::Status),
      fields::unlessEmpty("load_error", &SkillInfo::LoadError)};
};

PLUGINSDK_RECORD(SkillDetail)
  static constexpr auto list = fields::extending<SkillInfo>(std::tuple{fields::unlessEmpty("body", &SkillDetail::Body)});
};

PLUGINSDK_RECORD(ActiveSkill)
  static constexpr auto list = std::tuple{fields::always("name", &ActiveSkill::Name),
                                          fields::always("available", &ActiveSkill::Available),
                                          fields::unlessEmpty("skill", &ActiveSkill::Skill)};
};

PLUGINSDK_RECORD(SkillInstallResult)
  static constexpr auto list = std::tuple{
      fields::always("status", &SkillInstallResult::Status), fields::always("name", &SkillInstallResult::Name),
      fields::unlessEmpty("path", &SkillInstallResult::Path), fields::unlessEmpty("skill", &SkillInstallResult::Skill)};
};

PLUGINSDK_RECORD(ChainState)
  static constexpr auto list = std::tuple{
      fields::always("id", &ChainState::ID),
      fields::unlessEmpty("parent_chain_id", &ChainState::ParentChainID),
      fields::always("is_main", &ChainState::IsMain),
      fields::always("status", &ChainState::Status),
      fields::unlessEmpty("purpose", &ChainState::Purpose),
      fields::always("node_count", &ChainState::NodeCount),
      fields::always("last_sequence", &ChainState::LastSequence),
      fields::always("next_sequence", &ChainState::NextSequence),
      fields::unlessEmpty("created_at", &ChainState::CreatedAt),
      fields::unlessEmpty("updated_at", &ChainState::UpdatedAt)};
};

PLUGINSDK_RECORD(ChainNode)
  static constexpr auto list = std::tuple{
      fields::always("id", &ChainNode::ID),
      fields::always("chain_id", &ChainNode::ChainID),
      fields::always("sequence", &ChainNode::Sequence),
      fields::unlessEmpty("seq", &ChainNode::Seq),
      fields::always("node_type", &ChainNode::NodeType),
      fields::always("role", &ChainNode::Role),
      fields::object("content", &ChainNode::Content),
      fields::object("metadata", &ChainNode::Metadata),
      fields::always("importance_score", &ChainNode::ImportanceScore),
      fields::always("is_compressed", &ChainNode::IsCompressed),
      fields::unlessEmpty("compressed_by", &ChainNode::CompressedBy),
      fields::unlessEmpty("parent_node_id", &ChainNode::ParentNodeID),
      fields::unlessEmpty("created_at", &ChainNode::CreatedAt)};
};

PLUGINSDK_RECORD(AppendChainNodeRequest)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("chain_id", &AppendChainNodeRequest::ChainID),
      fields::always("node_type", &AppendChainNodeRequest::NodeType),
      fields::unlessEmpty("role", &AppendChainNodeRequest::Role),
      fields::alwaysAnyValue("content", &AppendChainNodeRequest::Content),
      fields::object("metadata", &AppendChainNodeRequest::Metadata),
      fields::unlessEmpty("importance_score", &AppendChainNodeRequest::ImportanceScore)};
};

PLUGINSDK_RECORD(AppendChainNodeResult)
  static constexpr auto list = std::tuple{fields::always("seq", &AppendChainNodeResult::Seq),
                                          fields::always("node_id", &AppendChainNodeResult::NodeID),
                                          fields::always("node", &AppendChainNodeResult::Node)};
};

PLUGINSDK_RECORD(ChildChainResult)
  static constexpr auto list = std::tuple{
      fields::always("chain_id", &ChildChainResult::ChainID), fields::unlessEmpty("parent_chain_id", &ChildChainResult::ParentChainID),
      fields::unlessEmpty("purpose", &ChildChainResult::Purpose), fields::unlessEmpty("routing_key", &ChildChainResult::RoutingKey),
      fields::unlessEmpty("status", &ChildChainResult::Status), fields::always("created", &ChildChainResult::Created)};
};

PLUGINSDK_RECORD(ChainCloseResult)
  static constexpr auto list = fields::extending<ChainState>(std::tuple{fields::always("closed", &ChainCloseResult::Closed)});
};

PLUGINSDK_RECORD(ChainArchiveResult)
  static constexpr auto list = fields::extending<ChainState>(std::tuple{
      fields::always("archived", &ChainArchiveResult::Archived),
      fields::unlessEmpty("routing_keys_removed", &ChainArchiveResult::RoutingKeysRemoved),
      fields::unlessEmpty("routing_cleanup_errors", &ChainArchiveResult::RoutingCleanupErrors)});
};

PLUGINSDK_RECORD(ChainDeleteResult)
  static constexpr auto list = std::tuple{
      fields::always("chain_id", &ChainDeleteResult::ChainID),
      fields::always("status", &ChainDeleteResult::Status),
      fields::always("deleted", &ChainDeleteResult::Deleted),
      fields::object("cleanup", &ChainDeleteResult::Cleanup),
      fields::always("memory_preserved", &ChainDeleteResult::MemoryPreserved),
      fields::unlessEmpty("routing_keys_removed", &ChainDeleteResult::RoutingKeysRemoved),
      fields::unlessEmpty("routing_cleanup_errors", &ChainDeleteResult::RoutingCleanupErrors)};
};

PLUGINSDK_RECORD(RoutingEntry)
  static constexpr auto list =
      std::tuple{fields::always("routing_key", &RoutingEntry::RoutingKey), fields::always("chain_id", &RoutingEntry::ChainID)};
};

PLUGINSDK_RECORD(RoutingBindResult)
  static constexpr auto list = std::tuple{
      fields::always("routing_key", &RoutingBindResult::RoutingKey), fields::always("chain_id", &RoutingBindResult::ChainID),
      fields::always("bound", &RoutingBindResult::Bound), fields::always("replaced", &RoutingBindResult::Replaced),
      fields::unlessEmpty("previous_chain_id", &RoutingBindResult::PreviousChainID)};
};

PLUGINSDK_RECORD(RoutingResolveResult)
  static constexpr auto list = std::tuple{
      fields::always("routing_key", &RoutingResolveResult::RoutingKey), fields::unlessEmpty("chain_id", &RoutingResolveResult::ChainID),
      fields::unlessEmpty("parent_chain_id", &RoutingResolveResult::ParentChainID),
      fields::unlessEmpty("purpose", &RoutingResolveResult::Purpose), fields::unlessEmpty("status", &RoutingResolveResult::Status),
      fields::always("found", &RoutingResolveResult::Found)};
};

PLUGINSDK_RECORD(RoutingUnbindResult)
  static constexpr auto list = std::tuple{
      fields::always("routing_key", &RoutingUnbindResult::RoutingKey), fields::unlessEmpty("chain_id", &RoutingUnbindResult::ChainID),
      fields::always("found", &RoutingUnbindResult::Found), fields::always("unbound", &RoutingUnbindResult::Unbound),
      fields::unlessEmpty("mismatch", &RoutingUnbindResult::Mismatch)};
};

PLUGINSDK_RECORD(EpisodicMemoryItem)
  static constexpr auto list = std::tuple{
      fields::always("id", &EpisodicMemoryItem::ID),
      fields::always("content", &EpisodicMemoryItem::Content),
      fields::unlessEmpty("user_id", &EpisodicMemoryItem::UserID),
      fields::unlessEmpty("user_name", &EpisodicMemoryItem::UserName),
      fields::always("importance_score", &EpisodicMemoryItem::ImportanceScore),
      fields::always("similarity", &EpisodicMemoryItem::Similarity),
      fields::always("strength", &EpisodicMemoryItem::Strength),
      fields::always("score", &EpisodicMemoryItem::Score),
      fields::unlessEmpty("event_time", &EpisodicMemoryItem::EventTime)};
};

PLUGINSDK_RECORD(CognitiveSearchResult)
  static constexpr auto list = std::tuple{fields::always("context_lines", &CognitiveSearchResult::ContextLines),
                                          fields::always("node_ids", &CognitiveSearchResult::NodeIDs)};
};

PLUGINSDK_RECORD(CognitiveEdgeInput)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("source_id", &CognitiveEdgeInput::SourceID), fields::always("target_id", &CognitiveEdgeInput::TargetID),
      fields::unlessEmpty("relation", &CognitiveEdgeInput::Relation), fields::unlessEmpty("weight", &CognitiveEdgeInput::Weight)};
};

PLUGINSDK_RECORD(SensoryMemoryItem)
  static constexpr auto list = std::tuple{
      fields::unlessEmpty("platform", &SensoryMemoryItem::Platform),
      fields::unlessEmpty("sender_id", &SensoryMemoryItem::SenderID),
      fields::unlessEmpty("user_id", &SensoryMemoryItem::UserID),
      fields::unlessEmpty("chat_id", &SensoryMemoryItem::ChatID),
      fields::unlessEmpty("text", &SensoryMemoryItem::Text),
      fields::unlessEmpty("content", &SensoryMemoryItem::Content),
      fields::unlessEmpty("message_uid", &SensoryMemoryItem::MessageUID),
      fields::unlessEmpty("message_type", &SensoryMemoryItem::MessageType),
      fields::unlessEmpty("timestamp", &SensoryMemoryItem::Timestamp),
      fields::object("visible_payload", &SensoryMemoryItem::VisiblePayload)};
};

PLUGINSDK_RECORD(MemoryUser)
  static constexpr auto list = std::tuple{
      fields::always("id", &MemoryUser::ID), fields::unlessEmpty("name", &MemoryUser::Name),
      fields::unlessEmpty("created_at", &MemoryUser::CreatedAt), fields::unlessEmpty("updated_at", &MemoryUser::UpdatedAt)};
};

PLUGINSDK_RECORD(PluginConfigUpdate)
  static constexpr auto list = std::tuple{fields::unlessEmpty("accepted", &PluginConfigUpdate::Accepted),
                                          fields::object("config", &PluginConfigUpdate::Config)};
};

PLUGINSDK_RECORD(StorageLookup)
  static constexpr auto list =
      std::tuple{fields::unlessEmpty("found", &StorageLookup::Found), fields::unlessEmpty("entry", &StorageLookup::Entry)};
};

PLUGINSDK_RECORD(StorageWrite)
  static constexpr auto list = std::tuple{fields::unlessEmpty("entry", &StorageWrite::Entry)};
};

PLUGINSDK_RECORD(DeletionResult)
  static constexpr auto list = std::tuple{fields::unlessEmpty("deleted", &DeletionResult::Deleted)};
};

PLUGINSDK_RECORD(StoragePage)
  static constexpr auto list =
      std::tuple{fields::unlessEmpty("entries", &StoragePage::Entries), fields::unlessEmpty("next_cursor", &StoragePage::NextCursor)};
};

PLUGINSDK_RECORD(SubscriptionResult)
  static constexpr auto list = std::tuple{fields::unlessEmpty("subscription_id", &SubscriptionResult::SubscriptionID)};
};

PLUGINSDK_RECORD(ResourcePage)
  static constexpr auto list = std::tuple{fields::unlessEmpty("resources", &ResourcePage::Resources),
                                          fields::unlessEmpty("next_cursor", &ResourcePage::NextCursor)};
};

PLUGINSDK_RECORD(SkillPage)
  static constexpr auto list =
      std::tuple{fields::unlessEmpty("skills", &SkillPage::Skills), fields::unlessEmpty("next_cursor", &SkillPage::NextCursor)};
};

PLUGINSDK_RECORD(ActiveSkillList)
  static constexpr auto list =
      std::tuple{fields::unlessEmpty("chain_id", &ActiveSkillList::ChainID), fields::unlessEmpty("skills", &ActiveSkillList::Skills)};
};

PLUGINSDK_RECORD(RoutingPage)
  static constexpr auto list =
      std::tuple{fields::unlessEmpty("routes", &RoutingPage::Routes), fields::unlessEmpty("next_cursor", &RoutingPage::NextCursor)};
};

PLUGINSDK_RECORD(SecretLookup)
  static constexpr auto list =
      std::tuple{fields::unlessEmpty("value", &SecretLookup::Value), fields::unlessEmpty("found", &SecretLookup::Found)};
};

PLUGINSDK_RECORD(EpisodicItems)
  static constexpr auto list = std::tuple{fields::unlessEmpty("items", &EpisodicItems::Items)};
};

PLUGINSDK_RECORD(StoredID)
  static constexpr auto list = std::tuple{fields::unlessEmpty("id", &StoredID::ID)};
};

PLUGINSDK_RECORD(CognitionNodeID)
  static constexpr auto list = std::tuple{fields::unlessEmpty("node_id", &CognitionNodeID::NodeID)};
};

PLUGINSDK_RECORD(SensoryItems)
  static constexpr auto list = std::tuple{fields::unlessEmpty("items", &SensoryItems::Items)};
};

PLUGINSDK_RECORD(ResolvedUser)
  static constexpr auto list =
      std::tuple{fields::always("user", &ResolvedUser::User), fields::unlessEmpty("created", &ResolvedUser::Created)};
};

#undef PLUGINSDK_RECORD

}  // namespace pluginsdk
