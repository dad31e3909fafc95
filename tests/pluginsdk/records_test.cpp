// Wire records of tools, hooks and PT messages: exact JSON texts, omission
// rules, readers' round trips and their errors.
#include "pluginsdk/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pluginsdk/record_printers.h"

namespace pluginsdk {
namespace {

base::Json parse(const std::string& text) {
  auto v = base::parseJson(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : base::Json();
}

template <typename Record>
std::string encode(const Record& record) {
  auto text = encodeRecord(record);
  EXPECT_TRUE(text.ok()) << text.error().text();
  return text.ok() ? *text : std::string();
}

ToolParam fullParam() {
  ToolParam p;
  p.Name = "path";
  p.Type = "string";
  p.Description = "File path";
  p.Required = true;
  p.Enum = {"a", "b"};
  p.Default = "a";
  p.Items = parse(R"({"type":"string"})");
  p.Properties = parse(R"({"x":{"type":"number"}})");
  return p;
}

ToolDef fullToolDef() {
  ToolDef d;
  d.Name = "run_checks";
  d.Description = "Runs checks";
  ToolParam fast;
  fast.Name = "fast";
  fast.Type = "boolean";
  fast.Description = "d";
  d.Parameters = {fast, fullParam()};
  d.ParallelGroup = "checks";
  d.Internal = true;
  d.CleanupSupported = true;
  return d;
}

ToolResult fullToolResult() {
  ToolResult r;
  r.Success = true;
  r.Output = "done";
  r.Data = parse(R"({"count":2,"b<a>&":[1.5,null]})");
  r.Error = "warn";
  r.TokenHint = 120;
  return r;
}

HookDefinition fullHookDefinition() {
  HookDefinition d;
  d.ID = "h1";
  d.Type = "tool.post_execute";
  d.ToolName = "run_checks";
  d.Async = true;
  d.Priority = -5;
  d.TimeoutSeconds = 1.5;
  d.OnTimeout = "allow";
  d.OnError = "deny";
  return d;
}

HookEvent fullHookEvent() {
  HookEvent e;
  e.Name = "tool.post_execute";
  e.Phase = "post";
  e.Payload = parse(R"({"tool":"x"})");
  e.ChainID = "c1";
  e.TraceID = "t1";
  e.Time = base::Time::fromUTC(2026, 12, 15, 2, 45, 10, 500000000);
  return e;
}

HookDecision fullHookDecision() {
  HookDecision d;
  d.Decision = "deny";
  d.Reason = "blocked";
  d.Modify = parse(R"({"args":{"a":1}})");
  d.Metadata = parse(R"({"k":"v"})");
  return d;
}

TransmissionTarget fullTarget() {
  TransmissionTarget t;
  t.Platform = "telegram";
  t.PlatformUserID = "u1";
  t.PlatformChatID = "c1";
  return t;
}

UnifiedMessage fullMessage() {
  UnifiedMessage m;
  m.Parts = {parse(R"({"type":"text","text":"hi"})"), parse(R"({"type":"image"})")};
  m.Metadata = parse(R"({"m":true})");
  return m;
}

SendResult fullSendResult() {
  SendResult s;
  s.Success = true;
  s.PlatformMessageID = "m1";
  s.Error = "oops";
  return s;
}

RuntimeEvent fullRuntimeEvent() {
  RuntimeEvent e;
  e.Type = "chain.updated";
  e.Data = parse(R"({"a":"b"})");
  e.Source = "host";
  e.EventID = "e1";
  e.Timestamp = "2026-01-01T00:00:00Z";
  return e;
}

struct TextCase {
  std::string label;
  std::string got;
  std::string want;
};

TEST(RecordsTest, FullAndEmptyRecordsHaveExactTexts) {
  const std::vector<TextCase> cases = {
      {"ToolParam full", encode(fullParam()),
       R"({"name":"path","type":"string","description":"File path","required":true,"enum":["a","b"],"default":"a","items":{"type":"string"},"properties":{"x":{"type":"number"}}})"},
      {"ToolParam empty", encode(ToolParam{}), R"({"name":"","type":"","description":"","required":false})"},
      {"ToolDef full", encode(fullToolDef()),
       R"({"name":"run_checks","description":"Runs checks","parameters":[{"name":"fast","type":"boolean","description":"d","required":false},)"
       R"({"name":"path","type":"string","description":"File path","required":true,"enum":["a","b"],"default":"a","items":{"type":"string"},"properties":{"x":{"type":"number"}}}],)"
       R"("parallel_group":"checks","internal":true,"cleanup_supported":true})"},
      {"ToolDef empty", encode(ToolDef{}), R"({"name":"","description":""})"},
      {"ToolResult full", encode(fullToolResult()),
       R"({"success":true,"output":"done","data":{"b\u003ca\u003e\u0026":[1.5,null],"count":2},"error":"warn","token_hint":120})"},
      {"ToolResult empty", encode(ToolResult{}), R"({"success":false})"},
      {"HookDefinition full", encode(fullHookDefinition()),
       R"({"id":"h1","type":"tool.post_execute","tool_name":"run_checks","async":true,"priority":-5,"timeout_seconds":1.5,"on_timeout":"allow","on_error":"deny"})"},
      {"HookDefinition empty", encode(HookDefinition{}), R"({"id":"","type":"","tool_name":""})"},
      {"HookEvent full", encode(fullHookEvent()),
       R"({"name":"tool.post_execute","phase":"post","payload":{"tool":"x"},"chain_id":"c1","trace_id":"t1","time":"2026-12-15T02:45:10.5Z"})"},
      {"HookEvent empty", encode(HookEvent{}), R"({"name":"","phase":"","time":"0001-01-01T00:00:00Z"})"},
      {"HookDecision full", encode(fullHookDecision()),
       R"({"decision":"deny","reason":"blocked","modify":{"args":{"a":1}},"metadata":{"k":"v"}})"},
      {"HookDecision empty", encode(HookDecision{}), R"({"decision":""})"},
      {"TransmissionTarget full", encode(fullTarget()),
       R"({"platform":"telegram","platform_user_id":"u1","platform_chat_id":"c1"})"},
      {"TransmissionTarget empty", encode(TransmissionTarget{}), R"({"platform":""})"},
      {"UnifiedMessage full", encode(fullMessage()),
       R"({"parts":[{"text":"hi","type":"text"},{"type":"image"}],"metadata":{"m":true}})"},
      {"UnifiedMessage empty", encode(UnifiedMessage{}), R"({"parts":null})"},
      {"SendResult full", encode(fullSendResult()), R"({"success":true,"platform_message_id":"m1","error":"oops"})"},
      {"SendResult empty", encode(SendResult{}), R"({"success":false})"},
      {"RuntimeEvent full", encode(fullRuntimeEvent()),
       R"({"type":"chain.updated","data":{"a":"b"},"source":"host","event_id":"e1","timestamp":"2026-01-01T00:00:00Z"})"},
      {"RuntimeEvent empty", encode(RuntimeEvent{}), R"({"type":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

TEST(RecordsTest, OmissionRulesTellAbsentFromEmpty) {
  // Optional fields are written whenever present, even with an empty value;
  // objects are left off when empty; Default keeps falsy values.
  ToolDef def;
  def.ParallelGroup = "";
  ToolResult zeroHint;
  zeroHint.TokenHint = 0;
  zeroHint.Data = base::Json::object();
  ToolParam falsyDefault;
  falsyDefault.Default = false;
  falsyDefault.Items = base::Json::object();
  falsyDefault.Properties = base::Json::object();
  ToolParam zeroDefault;
  zeroDefault.Default = parse("0");
  ToolParam nullDefault;
  nullDefault.Default = base::Json();
  HookDecision emptyObjects;
  emptyObjects.Decision = "allow";
  emptyObjects.Modify = base::Json::object();
  emptyObjects.Metadata = base::Json();
  TransmissionTarget emptyIDs;
  emptyIDs.PlatformUserID = "";
  emptyIDs.PlatformChatID = "";
  SendResult emptyError;
  emptyError.Error = "";
  HookEvent nanos;
  nanos.Time = base::Time::fromUTC(2024, 2, 29, 23, 59, 59, 123456789);
  nanos.Payload = base::Json::object();

  const std::vector<TextCase> cases = {
      {"empty parallel group", encode(def), R"({"name":"","description":"","parallel_group":""})"},
      {"zero token hint", encode(zeroHint), R"({"success":false,"token_hint":0})"},
      {"false default", encode(falsyDefault), R"({"name":"","type":"","description":"","required":false,"default":false})"},
      {"zero default", encode(zeroDefault), R"({"name":"","type":"","description":"","required":false,"default":0})"},
      {"null default", encode(nullDefault), R"({"name":"","type":"","description":"","required":false})"},
      {"empty objects", encode(emptyObjects), R"({"decision":"allow"})"},
      {"empty ids", encode(emptyIDs), R"({"platform":"","platform_user_id":"","platform_chat_id":""})"},
      {"empty send error", encode(emptyError), R"({"success":false,"error":""})"},
      {"nine fraction digits", encode(nanos), R"({"name":"","phase":"","time":"2024-02-29T23:59:59.123456789Z"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

TEST(RecordsTest, DefinitionListsAreArrays) {
  EXPECT_EQ(encode(std::vector<ToolDef>{}), "[]");
  EXPECT_EQ(encode(std::vector<HookDefinition>{fullHookDefinition(), HookDefinition{}}),
            R"([{"id":"h1","type":"tool.post_execute","tool_name":"run_checks","async":true,"priority":-5,)"
            R"("timeout_seconds":1.5,"on_timeout":"allow","on_error":"deny"},{"id":"","type":"","tool_name":""}])");
}

TEST(RecordsTest, NonFiniteNumbersFailToEncode) {
  HookDefinition def;
  def.TimeoutSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(encodeRecord(def).ok());
  ToolResult result;
  result.Data = base::Json::object({{"x", std::numeric_limits<double>::infinity()}});
  EXPECT_FALSE(toGeneric(result).ok());
}

// Encodes, parses and reads back; the record and its text must survive.
template <typename Record, typename Reader>
void expectRoundTrip(const Record& record, Reader read) {
  const std::string text = encode(record);
  auto back = read(parse(text));
  ASSERT_TRUE(back.ok()) << back.error().text() << " reading " << text;
  EXPECT_EQ(*back, record) << text;
  EXPECT_EQ(encode(*back), text);
}

TEST(RecordsTest, ReadersRoundTripFullRecords) {
  expectRoundTrip(fullParam(), toolParamFromJson);
  expectRoundTrip(fullToolDef(), toolDefFromJson);
  expectRoundTrip(fullToolResult(), toolResultFromJson);
  expectRoundTrip(fullHookDefinition(), hookDefinitionFromJson);
  expectRoundTrip(fullHookEvent(), hookEventFromJson);
  expectRoundTrip(fullHookDecision(), hookDecisionFromJson);
  expectRoundTrip(fullTarget(), transmissionTargetFromJson);
  expectRoundTrip(fullMessage(), unifiedMessageFromJson);
  expectRoundTrip(fullSendResult(), sendResultFromJson);
  expectRoundTrip(fullRuntimeEvent(), runtimeEventFromJson);
}

TEST(RecordsTest, ReadersRoundTripPresentButEmptyOptionals) {
  ToolDef def;
  def.ParallelGroup = "";
  expectRoundTrip(def, toolDefFromJson);
  ToolResult result;
  result.TokenHint = 0;
  expectRoundTrip(result, toolResultFromJson);
  ToolParam param;
  param.Default = false;
  expectRoundTrip(param, toolParamFromJson);
  param.Default = parse(R"({"nested":[1,"two"]})");
  expectRoundTrip(param, toolParamFromJson);
  TransmissionTarget target;
  target.PlatformChatID = "";
  expectRoundTrip(target, transmissionTargetFromJson);
  SendResult send;
  send.Error = "";
  expectRoundTrip(send, sendResultFromJson);
  HookEvent zero;
  expectRoundTrip(zero, hookEventFromJson);
}

TEST(RecordsTest, ReadersLeaveMissingAndNullFieldsAtZero) {
  EXPECT_EQ(*toolDefFromJson(parse(
                R"({"name":null,"description":null,"parameters":null,"parallel_group":null,"internal":null,"unknown":[1]})")),
            ToolDef{});
  EXPECT_EQ(*toolParamFromJson(parse(R"({"default":null,"enum":null,"items":null,"required":null})")), ToolParam{});
  EXPECT_EQ(*toolResultFromJson(parse(R"({"token_hint":null,"data":null,"success":null})")), ToolResult{});
  EXPECT_EQ(*hookEventFromJson(parse(R"({"time":null,"payload":null})")), HookEvent{});
  EXPECT_EQ(*hookDefinitionFromJson(parse(R"({"priority":null,"timeout_seconds":null})")), HookDefinition{});
  EXPECT_EQ(*unifiedMessageFromJson(parse(R"({"parts":null})")), UnifiedMessage{});
  EXPECT_EQ(*sendResultFromJson(parse(R"({"platform_message_id":null,"error":null})")), SendResult{});
  EXPECT_EQ(*transmissionTargetFromJson(parse("{}")), TransmissionTarget{});
  EXPECT_EQ(*hookDecisionFromJson(parse("{}")), HookDecision{});
  EXPECT_EQ(*runtimeEventFromJson(parse(R"({"data":null})")), RuntimeEvent{});
  // A null record is the zero record; so is a null element of "parameters".
  EXPECT_EQ(*hookEventFromJson(base::Json()), HookEvent{});
  auto def = toolDefFromJson(parse(R"({"parameters":[null,{"name":"x"}]})"));
  ASSERT_TRUE(def.ok()) << def.error().text();
  ASSERT_EQ(def->Parameters.size(), 2u);
  EXPECT_EQ(def->Parameters[0], ToolParam{});
  EXPECT_EQ(def->Parameters[1].Name, "x");
}

TEST(RecordsTest, ReadersAcceptGenericNumbers) {
  // Generic values hold every number as a double.
  auto def = hookDefinitionFromJson(parse(R"({"priority":10,"timeout_seconds":0.25})"));
  ASSERT_TRUE(def.ok()) << def.error().text();
  EXPECT_EQ(def->Priority, 10);
  EXPECT_EQ(def->TimeoutSeconds, 0.25);
  auto result = toolResultFromJson(parse(R"({"token_hint":-3e2})"));
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->TokenHint, -300);
  auto event = hookEventFromJson(parse(R"({"time":"2026-12-15T03:45:10.25+01:00"})"));
  ASSERT_TRUE(event.ok()) << event.error().text();
  EXPECT_EQ(event->Time, base::Time::fromUTC(2026, 12, 15, 2, 45, 10, 250000000));
}

struct ErrorCase {
  std::string label;
  std::function<base::Error(const base::Json&)> read;
  std::string input;
  std::string want;
};

template <typename Reader>
std::function<base::Error(const base::Json&)> errorOf(Reader read) {
  return [read](const base::Json& v) { return read(v).error(); };
}

TEST(RecordsTest, ReadersRejectWrongTypes) {
  const std::string timeError = base::parseRFC3339("yesterday").error().text();
  ASSERT_FALSE(timeError.empty());
  const std::vector<ErrorCase> cases = {
      {"def name", errorOf(toolDefFromJson), R"({"name":1})",
       R"(json: cannot unmarshal number into field "name" of type string)"},
      {"def parameters", errorOf(toolDefFromJson), R"({"parameters":{}})",
       R"(json: cannot unmarshal object into field "parameters" of type []ToolParam)"},
      {"def parameter element", errorOf(toolDefFromJson), R"({"parameters":["x"]})",
       R"(json: cannot unmarshal string into field "parameters" of type ToolParam)"},
      {"def nested parameter field", errorOf(toolDefFromJson), R"({"parameters":[{"required":"yes"}]})",
       R"(json: cannot unmarshal string into field "parameters.required" of type bool)"},
      {"def internal", errorOf(toolDefFromJson), R"({"internal":"true"})",
       R"(json: cannot unmarshal string into field "internal" of type bool)"},
      {"def parallel group", errorOf(toolDefFromJson), R"({"parallel_group":5})",
       R"(json: cannot unmarshal number into field "parallel_group" of type string)"},
      {"def not an object", errorOf(toolDefFromJson), "[]", "json: cannot unmarshal array into value of type ToolDef"},
      {"param enum", errorOf(toolParamFromJson), R"({"enum":"a"})",
       R"(json: cannot unmarshal string into field "enum" of type []string)"},
      {"param enum element", errorOf(toolParamFromJson), R"({"enum":["a",1]})",
       R"(json: cannot unmarshal number into field "enum" of type string)"},
      {"param items", errorOf(toolParamFromJson), R"({"items":[]})",
       R"(json: cannot unmarshal array into field "items" of type map[string]any)"},
      {"param properties", errorOf(toolParamFromJson), R"({"properties":"x"})",
       R"(json: cannot unmarshal string into field "properties" of type map[string]any)"},
      {"result fractional hint", errorOf(toolResultFromJson), R"({"token_hint":1.5})",
       R"(json: cannot unmarshal number 1.5 into field "token_hint" of type int)"},
      {"result hint", errorOf(toolResultFromJson), R"({"token_hint":"5"})",
       R"(json: cannot unmarshal string into field "token_hint" of type int)"},
      {"result data", errorOf(toolResultFromJson), R"({"data":[1]})",
       R"(json: cannot unmarshal array into field "data" of type map[string]any)"},
      {"result success", errorOf(toolResultFromJson), R"({"success":1})",
       R"(json: cannot unmarshal number into field "success" of type bool)"},
      {"hook priority", errorOf(hookDefinitionFromJson), R"({"priority":"1"})",
       R"(json: cannot unmarshal string into field "priority" of type int)"},
      {"hook fractional priority", errorOf(hookDefinitionFromJson), R"({"priority":2.5})",
       R"(json: cannot unmarshal number 2.5 into field "priority" of type int)"},
      {"hook timeout", errorOf(hookDefinitionFromJson), R"({"timeout_seconds":true})",
       R"(json: cannot unmarshal bool into field "timeout_seconds" of type float64)"},
      {"hook async", errorOf(hookDefinitionFromJson), R"({"async":"no"})",
       R"(json: cannot unmarshal string into field "async" of type bool)"},
      {"event time number", errorOf(hookEventFromJson), R"({"time":5})",
       R"(json: cannot unmarshal number into field "time" of type time)"},
      {"event time text", errorOf(hookEventFromJson), R"({"time":"yesterday"})", timeError},
      {"event payload", errorOf(hookEventFromJson), R"({"payload":[1]})",
       R"(json: cannot unmarshal array into field "payload" of type map[string]any)"},
      {"event not an object", errorOf(hookEventFromJson), R"("x")",
       "json: cannot unmarshal string into value of type HookEvent"},
      {"decision modify", errorOf(hookDecisionFromJson), R"({"modify":"x"})",
       R"(json: cannot unmarshal string into field "modify" of type map[string]any)"},
      {"decision text", errorOf(hookDecisionFromJson), R"({"decision":false})",
       R"(json: cannot unmarshal bool into field "decision" of type string)"},
      {"target user", errorOf(transmissionTargetFromJson), R"({"platform_user_id":1})",
       R"(json: cannot unmarshal number into field "platform_user_id" of type string)"},
      {"message parts", errorOf(unifiedMessageFromJson), R"({"parts":{}})",
       R"(json: cannot unmarshal object into field "parts" of type []map[string]any)"},
      {"message part", errorOf(unifiedMessageFromJson), R"({"parts":[{},1]})",
       R"(json: cannot unmarshal number into field "parts" of type map[string]any)"},
      {"send success", errorOf(sendResultFromJson), R"({"success":"yes"})",
       R"(json: cannot unmarshal string into field "success" of type bool)"},
      {"runtime data", errorOf(runtimeEventFromJson), R"({"data":1})",
       R"(json: cannot unmarshal number into field "data" of type map[string]any)"},
      {"runtime type", errorOf(runtimeEventFromJson), R"({"type":[]})",
       R"(json: cannot unmarshal array into field "type" of type string)"},
  };
  for (const auto& c : cases) {
    base::Error err = c.read(parse(c.input));
    EXPECT_EQ(err.text(), c.want) << c.label;
  }
}

TEST(RecordsTest, ToGenericGivesTheParsedText) {
  auto generic = toGeneric(fullHookEvent());
  ASSERT_TRUE(generic.ok()) << generic.error().text();
  EXPECT_EQ((*generic)["time"], "2026-12-15T02:45:10.5Z");
  EXPECT_EQ((*generic)["payload"]["tool"], "x");
  EXPECT_FALSE(generic->contains("reason"));
  auto back = hookEventFromJson(*generic);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, fullHookEvent());
}

}  // namespace
}  // namespace pluginsdk
