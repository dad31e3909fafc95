// The records that describe tools, hooks and platform messages on the wire:
// what the plug-in offers the host (ToolDef, HookDefinition), what the host
// sends (HookEvent, the PT send records, RuntimeEvent) and what the plug-in
// answers (ToolResult, HookDecision, SendResult). Each writes itself in its
// own key order with its omission rules and is read back from a generic value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

namespace pluginsdk {

using HookType = std::string;

namespace hooktypes {
inline constexpr std::string_view preExecute = "tool.pre_execute";    // before a tool runs; synchronous only
inline constexpr std::string_view postExecute = "tool.post_execute";  // after a tool has run
inline constexpr std::string_view failure = "tool.failure";           // after a tool has failed
}  // namespace hooktypes

// Object-valued fields are std::optional<base::Json> holding an object of
// generic values; absent and empty objects are both left off when written.
// Every field has a default initializer so that records can be built from
// their leading fields alone (ToolDef{"name", "description"}).

struct ToolParam {
  std::string Name{};
  std::string Type{};
  std::string Description{};
  bool Required = false;
  std::vector<std::string> Enum{};
  std::optional<base::Json> Default{};  // any value; absent (or null) is left off
  std::optional<base::Json> Items{};
  std::optional<base::Json> Properties{};
  bool operator==(const ToolParam&) const = default;
};

struct ToolDef {
  std::string Name{};
  std::string Description{};
  std::vector<ToolParam> Parameters{};
  std::optional<std::string> ParallelGroup{};  // written whenever present, even empty
  bool Internal = false;
  bool CleanupSupported = false;
  bool operator==(const ToolDef&) const = default;
};

struct ToolResult {
  bool Success = false;
  std::string Output{};
  std::optional<base::Json> Data{};
  std::string Error{};
  std::optional<int64_t> TokenHint{};  // written whenever present, even 0
  bool operator==(const ToolResult&) const = default;
};

struct HookDefinition {
  std::string ID{};
  HookType Type{};
  std::string ToolName{};
  bool Async = false;
  int64_t Priority = 0;
  double TimeoutSeconds = 0;
  std::string OnTimeout{};
  std::string OnError{};
  bool operator==(const HookDefinition&) const = default;
};

struct HookEvent {
  std::string Name{};
  std::string Phase{};
  std::optional<base::Json> Payload{};
  std::string ChainID{};
  std::string TraceID{};
  base::Time Time{};  // always written, the zero time too
  bool operator==(const HookEvent&) const = default;
};

struct HookDecision {
  std::string Decision{};
  std::string Reason{};
  std::optional<base::Json> Modify{};
  std::optional<base::Json> Metadata{};
  bool operator==(const HookDecision&) const = default;
};

struct TransmissionTarget {
  std::string Platform{};
  std::optional<std::string> PlatformUserID{};
  std::optional<std::string> PlatformChatID{};
  bool operator==(const TransmissionTarget&) const = default;
};

struct UnifiedMessage {
  std::vector<base::Json> Parts{};  // objects; an empty list is written as null
  std::optional<base::Json> Metadata{};
  bool operator==(const UnifiedMessage&) const = default;
};

struct SendResult {
  bool Success = false;
  std::optional<std::string> PlatformMessageID{};
  std::optional<std::string> Error{};
  bool operator==(const SendResult&) const = default;
};

struct RuntimeEvent {
  std::string Type{};
  std::optional<base::Json> Data{};
  std::string Source{};
  std::string EventID{};
  std::string Timestamp{};
  bool operator==(const RuntimeEvent&) const = default;
};

// Writers.
void writeJson(base::JsonWriter& w, const ToolParam& param);
void writeJson(base::JsonWriter& w, const ToolDef& def);
void writeJson(base::JsonWriter& w, const ToolResult& result);
void writeJson(base::JsonWriter& w, const HookDefinition& def);
void writeJson(base::JsonWriter& w, const HookEvent& event);
void writeJson(base::JsonWriter& w, const HookDecision& decision);
void writeJson(base::JsonWriter& w, const TransmissionTarget& target);
void writeJson(base::JsonWriter& w, const UnifiedMessage& message);
void writeJson(base::JsonWriter& w, const SendResult& result);
void writeJson(base::JsonWriter& w, const RuntimeEvent& event);
// Lists of records, as "tools" and "hooks" travel.
void writeJson(base::JsonWriter& w, const std::vector<ToolDef>& defs);
void writeJson(base::JsonWriter& w, const std::vector<HookDefinition>& defs);

// Readers from generic values. Unknown keys are ignored; a missing key or
// null leaves the field at its zero value, and null for the whole record
// gives the zero record; a value of the wrong type is an error; a "time"
// that is not RFC 3339 text fails with the time parser's error.
base::Result<ToolParam> toolParamFromJson(const base::Json& value);
base::Result<ToolDef> toolDefFromJson(const base::Json& value);
base::Result<ToolResult> toolResultFromJson(const base::Json& value);
base::Result<HookDefinition> hookDefinitionFromJson(const base::Json& value);
base::Result<HookEvent> hookEventFromJson(const base::Json& value);
base::Result<HookDecision> hookDecisionFromJson(const base::Json& value);
base::Result<TransmissionTarget> transmissionTargetFromJson(const base::Json& value);
base::Result<UnifiedMessage> unifiedMessageFromJson(const base::Json& value);
base::Result<SendResult> sendResultFromJson(const base::Json& value);
base::Result<RuntimeEvent> runtimeEventFromJson(const base::Json& value);

// Compact JSON text of a record.
template <typename Record>
base::Result<std::string> encodeRecord(const Record& record) {
  std::string out{};
  base::JsonWriter w(out);
  writeJson(w, record);
  if (w.error()) return w.error();
  return out;
}

// A record as a generic value: encoded, then parsed again.
template <typename Record>
base::Result<base::Json> toGeneric(const Record& record) {
  auto text = encodeRecord(record);
  if (!text.ok()) return text.error();
  return base::parseJson(*text);
}

}  // namespace pluginsdk
