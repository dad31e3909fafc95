// Tool, hook and PT records to and from JSON, with the wire's key order and
// omission rules.
#include "pluginsdk/records.h"

#include <utility>

#include "base/json_fields.h"

namespace pluginsdk {
namespace {

using base::ObjectReader;

// Objects (and other generic values) are left off when absent, null or empty.
bool hasContent(const std::optional<base::Json>& value) {
  // The optional is tested first because the other two calls dereference it. A payload of {} gives
  // false here, so its key is never started and the reader later sees it as missing.
  return value && !value->is_null() && !value->empty();
}

// Key and value are written together or not at all, since a key without its value would leave the
// JSON malformed.
void writeContent(base::JsonWriter& w, std::string_view key, const std::optional<base::Json>& value) {
  if (hasContent(value)) { w.key(key); w.value(*value); }
}

// For plain strings where "" and absent mean the same. Dropping the key loses nothing, because a
// missing key leaves the field at "" when the record is read back.
void writeNonEmpty(base::JsonWriter& w, std::string_view key, const std::string& text) {
  if (!text.empty()) { w.key(key); w.string(text); }
}

// Presence decides here, not content: an optional holding "" is written as an empty string, while
// nullopt leaves the key out. Swapping this with writeNonEmpty would change what goes on the wire.
void writePresent(base::JsonWriter& w, std::string_view key, const std::optional<std::string>& text) {
  if (text) { w.key(key); w.string(*text); }
}

// The element type picks the writeJson overload, so a new record type needs its own writer
// declared before it can be listed. An empty vector still gives [], so callers that want the key
// left off must test for that themselves, as the ToolDef writer does.
template <typename Record>
void writeList(base::JsonWriter& w, const std::vector<Record>& items) {
  w.beginArray();
  for (const auto& item : items) writeJson(w, item);
  w.endArray();
}

// Runs `read` over the record's fields; null is the zero record.
template <typename Record, typename Read>
base::Result<Record> readRecord(const base::Json& value, std::string_view name, const std::string& prefix, Read read) {
  // The record starts from its default initializers, and fields whose keys are missing keep those
  // values.
  Record record;
  // This test has to come before the object check, which would otherwise turn null into a type
  // error.
  if (value.is_null()) return record;
  if (!value.is_object()) return base::recordTypeError(name, value);
  ObjectReader r(value, prefix);
  // An Error converts to true when it holds a failure. The partly filled record is then dropped
  // and the caller gets just the error.
  if (base::Error err = read(r, record)) return err;
  return record;
}

// Shared by the stand-alone reader, which passes an empty prefix, and by the ToolDef reader, which
// passes the path of its list so that errors point into the parent record.
base::Result<ToolParam> readToolParam(const base::Json& value, const std::string& prefix) {
  return readRecord<ToolParam>(value, "ToolParam", prefix, [](const ObjectReader& r, ToolParam& p) {
    base::Error err;
    // Each operand stores its outcome in err, and || stops at the first failure, so the fields
    // after it are not read. With both "type" and "enum" malformed, the error is about "type". The
    // other readers chain their fields the same way, which makes the order of the calls the order
    // in which errors are reported.
    if ((err = r.str("name", p.Name)) || (err = r.str("type", p.Type)) || (err = r.str("description", p.Description)) ||
        (err = r.boolean("required", p.Required)) || (err = r.strings("enum", p.Enum)) ||
        (err = r.any("default", p.Default)) || (err = r.object("items", p.Items)) ||
        (err = r.object("properties", p.Properties))) {
      return err;
    }
    return base::Error();
  });
}

}  // namespace

// The first four keys are written even when empty or false: a parameter with just the name "q"
// becomes {"name":"q","type":"","description":"","required":false}.
void writeJson(base::JsonWriter& w, const ToolParam& param) {
  w.beginObject();
  w.key("name"); w.string(param.Name);
  w.key("type"); w.string(param.Type);
  w.key("description"); w.string(param.Description);
  w.key("required"); w.boolean(param.Required);
  if (!param.Enum.empty()) { w.key("enum"); w.stringList(param.Enum); }
  // writeContent does not fit here, because an empty default such as {} or [] is a real value and
  // has to be kept. Just absent and null are left off.
  if (param.Default && !param.Default->is_null()) { w.key("default"); w.value(*param.Default); }
  writeContent(w, "items", param.Items);
  writeContent(w, "properties", param.Properties);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const ToolDef& def) {
  w.beginObject();
  w.key("name"); w.string(def.Name);
  w.key("description"); w.string(def.Description);
  // Without this test a tool that takes no parameters would carry "parameters":[].
  if (!def.Parameters.empty()) { w.key("parameters"); writeList(w, def.Parameters); }
  writePresent(w, "parallel_group", def.ParallelGroup);
  // Flags are written just when true. A missing key reads back as false, so the record survives
  // the round trip.
  if (def.Internal) { w.key("internal"); w.boolean(true); }
  if (def.CleanupSupported) { w.key("cleanup_supported"); w.boolean(true); }
  w.endObject();
}

void writeJson(base::JsonWriter& w, const ToolResult& result) {
  w.beginObject();
  w.key("success"); w.boolean(result.Success);
  writeNonEmpty(w, "output", result.Output);
  writeContent(w, "data", result.Data);
  writeNonEmpty(w, "error", result.Error);
  // The optional itself is tested, not its number, so a hint of 0 stays distinct from no hint. The
  // cast to double is exact for whole numbers up to 2^53 in magnitude.
  if (result.TokenHint) { w.key("token_hint"); w.number(static_cast<double>(*result.TokenHint)); }
  w.endObject();
}

void writeJson(base::JsonWriter& w, const HookDefinition& def) {
  w.beginObject();
  w.key("id"); w.string(def.ID);
  w.key("type"); w.string(def.Type);
  w.key("tool_name"); w.string(def.ToolName);
  if (def.Async) { w.key("async"); w.boolean(true); }
  // Zero is the default and is left off, while negative priorities are written: -5 gives
  // "priority":-5.
  if (def.Priority != 0) { w.key("priority"); w.number(static_cast<double>(def.Priority)); }
  if (def.TimeoutSeconds != 0) { w.key("timeout_seconds"); w.number(def.TimeoutSeconds); }
  writeNonEmpty(w, "on_timeout", def.OnTimeout);
  writeNonEmpty(w, "on_error", def.OnError);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const HookEvent& event) {
  w.beginObject();
  w.key("name"); w.string(event.Name);
  w.key("phase"); w.string(event.Phase);
  writeContent(w, "payload", event.Payload);
  writeNonEmpty(w, "chain_id", event.ChainID);
  writeNonEmpty(w, "trace_id", event.TraceID);
  // The struct holds a time value, so it is turned into text here. The matching reader parses that
  // text again with r.time.
  w.key("time"); w.string(base::formatRFC3339UTC(event.Time));
  w.endObject();
}

void writeJson(base::JsonWriter& w, const HookDecision& decision) {
  w.beginObject();
  w.key("decision"); w.string(decision.Decision);
  writeNonEmpty(w, "reason", decision.Reason);
  writeContent(w, "modify", decision.Modify);
  writeContent(w, "metadata", decision.Metadata);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const TransmissionTarget& target) {
  w.beginObject();
  w.key("platform"); w.string(target.Platform);
  writePresent(w, "platform_user_id", target.PlatformUserID);
  writePresent(w, "platform_chat_id", target.PlatformChatID);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const UnifiedMessage& message) {
  w.beginObject();
  // A list never filled is written as null, as lists in results are.
  w.key("parts");
  // Reading null back gives an empty list again, so the record is unchanged by the round trip.
  if (message.Parts.empty()) {
    w.null();
  } else {
    w.beginArray();
    // The parts are generic values already and are written as they stand. writeList would look for
    // a record writer instead.
    for (const auto& part : message.Parts) w.value(part);
    w.endArray();
  }
  writeContent(w, "metadata", message.Metadata);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const SendResult& result) {
  w.beginObject();
  w.key("success"); w.boolean(result.Success);
  writePresent(w, "platform_message_id", result.PlatformMessageID);
  // Error is optional in this record, so an empty text that is present is written. In ToolResult
  // the same key comes from a plain string and is dropped when empty.
  writePresent(w, "error", result.Error);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const RuntimeEvent& event) {
  w.beginObject();
  w.key("type"); w.string(event.Type);
  writeContent(w, "data", event.Data);
  writeNonEmpty(w, "source", event.Source);
  writeNonEmpty(w, "event_id", event.EventID);
  // Timestamp is a plain string passed through without formatting, unlike the time in HookEvent.
  writeNonEmpty(w, "timestamp", event.Timestamp);
  w.endObject();
}

// An empty list is written as [], not null and not left out.
void writeJson(base::JsonWriter& w, const std::vector<ToolDef>& defs) { writeList(w, defs); }

void writeJson(base::JsonWriter& w, const std::vector<HookDefinition>& defs) { writeList(w, defs); }

base::Result<ToolParam> toolParamFromJson(const base::Json& value) { return readToolParam(value, {}); }

base::Result<ToolDef> toolDefFromJson(const base::Json& value) {
  return readRecord<ToolDef>(value, "ToolDef", {}, [](const ObjectReader& r, ToolDef& d) {
    base::Error err;
    if ((err = r.str("name", d.Name)) || (err = r.str("description", d.Description))) return err;
    // When find gives no pointer the block is skipped and Parameters stays empty.
    if (const base::Json* params = r.find("parameters")) {
      if (!params->is_array()) return base::fieldTypeError(r.path("parameters"), *params, "[]ToolParam");
      std::vector<ToolParam> list;
      list.reserve(params->size());
      for (const auto& item : *params) {
        // Checked here so that the error names the "parameters" field of the tool. Null items pass
        // and become zero records in readRecord, so [null] yields one ToolParam with an empty
        // name.
        if (!item.is_object() && !item.is_null()) return base::fieldTypeError(r.path("parameters"), item, "ToolParam");
        // The trailing dot joins the list's path to the field names inside an item. The item's
        // index is not part of the prefix.
        auto param = readToolParam(item, r.path("parameters."));
        if (!param.ok()) return param.error();
        list.push_back(std::move(*param));
      }
      d.Parameters = std::move(list);
    }
    // These fields are read after the list, so a bad parameter is reported ahead of a bad
    // "parallel_group".
    if ((err = r.optionalStr("parallel_group", d.ParallelGroup)) || (err = r.boolean("internal", d.Internal)) ||
        (err = r.boolean("cleanup_supported", d.CleanupSupported))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<ToolResult> toolResultFromJson(const base::Json& value) {
  return readRecord<ToolResult>(value, "ToolResult", {}, [](const ObjectReader& r, ToolResult& t) {
    base::Error err;
    // token_hint goes through the optional reader so that a missing key stays nullopt and does not
    // turn into 0.
    if ((err = r.boolean("success", t.Success)) || (err = r.str("output", t.Output)) || (err = r.object("data", t.Data)) ||
        (err = r.str("error", t.Error)) || (err = r.optionalInteger("token_hint", t.TokenHint))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<HookDefinition> hookDefinitionFromJson(const base::Json& value) {
  return readRecord<HookDefinition>(value, "HookDefinition", {}, [](const ObjectReader& r, HookDefinition& d) {
    base::Error err;
    // Type is taken as any string; it is not compared with the hooktypes constants.
    if ((err = r.str("id", d.ID)) || (err = r.str("type", d.Type)) || (err = r.str("tool_name", d.ToolName)) ||
        (err = r.boolean("async", d.Async)) || (err = r.integer("priority", d.Priority)) ||
        (err = r.number("timeout_seconds", d.TimeoutSeconds)) || (err = r.str("on_timeout", d.OnTimeout)) ||
        (err = r.str("on_error", d.OnError))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<HookEvent> hookEventFromJson(const base::Json& value) {
  return readRecord<HookEvent>(value, "HookEvent", {}, [](const ObjectReader& r, HookEvent& e) {
    base::Error err;
    if ((err = r.str("name", e.Name)) || (err = r.str("phase", e.Phase)) || (err = r.object("payload", e.Payload)) ||
        (err = r.str("chain_id", e.ChainID)) || (err = r.str("trace_id", e.TraceID)) || (err = r.time("time", e.Time))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<HookDecision> hookDecisionFromJson(const base::Json& value) {
  return readRecord<HookDecision>(value, "HookDecision", {}, [](const ObjectReader& r, HookDecision& d) {
    base::Error err;
    if ((err = r.str("decision", d.Decision)) || (err = r.str("reason", d.Reason)) ||
        (err = r.object("modify", d.Modify)) || (err = r.object("metadata", d.Metadata))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<TransmissionTarget> transmissionTargetFromJson(const base::Json& value) {
  return readRecord<TransmissionTarget>(value, "TransmissionTarget", {}, [](const ObjectReader& r, TransmissionTarget& t) {
    base::Error err;
    if ((err = r.str("platform", t.Platform)) || (err = r.optionalStr("platform_user_id", t.PlatformUserID)) ||
        (err = r.optionalStr("platform_chat_id", t.PlatformChatID))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<UnifiedMessage> unifiedMessageFromJson(const base::Json& value) {
  return readRecord<UnifiedMessage>(value, "UnifiedMessage", {}, [](const ObjectReader& r, UnifiedMessage& m) {
    base::Error err;
    // Both fields may be missing: the message then has no parts and no metadata, and that is not
    // an error.
    if ((err = r.objects("parts", m.Parts)) || (err = r.object("metadata", m.Metadata))) return err;
    return base::Error();
  });
}

base::Result<SendResult> sendResultFromJson(const base::Json& value) {
  return readRecord<SendResult>(value, "SendResult", {}, [](const ObjectReader& r, SendResult& s) {
    base::Error err;
    if ((err = r.boolean("success", s.Success)) || (err = r.optionalStr("platform_message_id", s.PlatformMessageID)) ||
        (err = r.optionalStr("error", s.Error))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<RuntimeEvent> runtimeEventFromJson(const base::Json& value) {
  return readRecord<RuntimeEvent>(value, "RuntimeEvent", {}, [](const ObjectReader& r, RuntimeEvent& e) {
    base::Error err;
    // "timestamp" is read as text and not parsed, so its format is not checked here.
    if ((err = r.str("type", e.Type)) || (err = r.object("data", e.Data)) || (err = r.str("source", e.Source)) ||
        (err = r.str("event_id", e.EventID)) || (err = r.str("timestamp", e.Timestamp))) {
      return err;
    }
    return base::Error();
  });
}

}  // namespace pluginsdk
