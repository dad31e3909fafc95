// The host service operations against a scripted host over a socket pair:
// the method and params each one sends, how results decode (absent keys,
// empty answers, wrong shapes), time-outs, streaming and subscriptions.
#include "pluginsdk/host_services.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sdk_fixture.h"

namespace pluginsdk {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeHost;

// Bad JSON marks the test as failed and yields null, so the helper can be used inside expressions
// and responders.
base::Json parsed(std::string_view text) {
  auto value = base::parseJson(text);
  if (!value.ok()) ADD_FAILURE() << "bad JSON in test: " << text;
  return value.ok() ? std::move(*value) : base::Json();
}

// The two markers are not valid JSON, so they cannot be confused with an encoded value when texts
// are compared.
std::string canonical(const std::optional<base::Json>& value) {
  if (!value) return "<absent>";
  auto text = base::encodeJson(*value);
  return text.ok() ? *text : "<unencodable>";
}

// Answers with the result `resultJSON` holds, parsed afresh for each answer:
// parsing and writing take no stack per nesting level, but copying does, and
// some answers here nest ten thousand levels deep.
FakeHost::Responder answering(std::string_view resultJSON) {
  // Owns a copy of the text, because the responder is called long after the view passed in may
  // have ended.
  return [text = std::string(resultJSON)](const pluginbus::Envelope&) {
    return std::optional<FakeHost::Answer>(FakeHost::Answer{parsed(text), {}});
  };
}

class HostServicesTest : public sdktest::SDKTest {
 protected:
  void serve() { serveAndWaitHello(); }

  // The params of the last request of `method`, canonical.
  std::string sent(const std::string& method) {
    // Looks at the latest request only, so a test may call one operation several times and check
    // each in turn. A request that never went out gives a marker that matches no expected params.
    auto requests = host_->received(method);
    if (requests.empty()) return "<not sent>";
    return canonical(requests.back().Params);
  }

  // Sends an event delivery for `subscription` as the host does.
  void deliver(const std::string& subscription, const std::string& type) {
    // The subscription id goes out as given, even when empty; one test uses that to show that
    // nothing is filed under an empty id.
    pluginbus::Envelope env;
    env.JSONRPC = "2.0";
    env.Kind = "EVENT";
    env.Method = "event.deliver";
    env.Params = base::Json::object({{"subscription_id", subscription}, {"event", base::Json::object({{"type", type}})}});
    ASSERT_FALSE(host_->send(env));
  }

  // Waits for every request the plug-in sent so far to be answered: a ping
  // travels after them and is answered in order of arrival.
  void settle() { ASSERT_TRUE(sdk_->Ping(base::background()).ok()); }
};

base::ContextPtr bg() { return base::background(); }

// Each operation's method and params, with listed keys always written and
// null for absent lists and objects.
TEST_F(HostServicesTest, EveryOperationSendsItsMethodAndParams) {
  serve();
  struct Case {
    std::string method;
    // Every operation is reduced to its error so that one table can hold them all, whatever their
    // result types.
    std::function<base::Error(SDK&)> call;
    std::string params;
  };
  LLMCompleteRequest request;
  request.Messages = {LLMMessage{"user", base::Json("hi")}};
  // Set to zero, which is not the same as left unset: the expected params contain "temperature":0.
  request.Temperature = 0.0;
  AppendChainNodeRequest append;
  append.NodeType = "note";
  // Null is not treated alike everywhere: a null configuration is sent as {}, a null storage value
  // or event data stays null, and an empty list of skill names becomes null. The archive's four
  // bytes are passed with their length because the first is NUL; 00 ff 10 encodes to AP8Q and 80
  // to gA==.
  const std::vector<Case> cases = {
      {"plugin.config.update", [](SDK& s) { return s.UpdatePluginConfig(bg(), nullptr).error(); },
       R"({"config":{}})"},
      {"plugin.storage.get", [](SDK& s) { return s.GetPluginStorage(bg(), "ns", "k").error(); },
       R"({"key":"k","namespace":"ns"})"},
      {"plugin.storage.put", [](SDK& s) { return s.PutPluginStorage(bg(), "ns", "k", nullptr).error(); },
       R"({"key":"k","namespace":"ns","value":null})"},
      {"plugin.storage.delete", [](SDK& s) { return s.DeletePluginStorage(bg(), "ns", "k").error(); },
       R"({"key":"k","namespace":"ns"})"},
      {"plugin.storage.list", [](SDK& s) { return s.ListPluginStorage(bg(), "ns", "", 0).error(); },
       R"({"cursor":"","limit":0,"namespace":"ns"})"},
      {"llm.complete", [&](SDK& s) { return s.LLMComplete(bg(), request).error(); },
       R"({"messages":[{"content":"hi","role":"user"}],"temperature":0})"},
      {"event.publish", [](SDK& s) { return s.PublishEvent(bg(), "a.b", nullptr); }, R"({"data":null,"type":"a.b"})"},
      {"event.unsubscribe", [](SDK& s) { return s.UnsubscribeEvent(bg(), "sub-1"); }, R"({"subscription_id":"sub-1"})"},
      {"agent.event.unsubscribe", [](SDK& s) { return s.UnsubscribeAgentEvents(bg(), "sub-2"); },
       R"({"subscription_id":"sub-2"})"},
      {"system.log", [](SDK& s) { return s.Log(bg(), "info", "hello", base::Json::object({{"n", 1}})); },
       R"({"data":{"n":1},"level":"info","message":"hello"})"},
      {"system.ping", [](SDK& s) { return s.Ping(bg()).error(); }, R"({})"},
      {"resource.list", [](SDK& s) { return s.ListResources(bg(), "c1", 5).error(); }, R"({"cursor":"c1","limit":5})"},
      {"resource.read", [](SDK& s) { return s.ReadResource(bg(), "res://a").error(); }, R"({"uri":"res://a"})"},
      {"skill.list", [](SDK& s) { return s.ListSkills(bg(), "", 10).error(); }, R"({"cursor":"","limit":10})"},
      {"skill.get", [](SDK& s) { return s.GetSkill(bg(), "lint", true).error(); },
       R"({"include_body":true,"name":"lint"})"},
      {"skill.active.list", [](SDK& s) { return s.ListActiveSkills(bg(), "c-1").error(); }, R"({"chain_id":"c-1"})"},
      {"skill.install",
       [](SDK& s) { return s.InstallSkill(bg(), "zip", std::string_view("\x00\xff\x10\x80", 4)).error(); },
       R"({"archive_base64":"AP8QgA==","name":"zip"})"},
      {"skill.delete", [](SDK& s) { return s.DeleteSkill(bg(), "zip").error(); }, R"({"name":"zip"})"},
      {"skill.activate", [](SDK& s) { return s.ActivateSkills(bg(), "c-1", {"a", "b"}).error(); },
       R"({"chain_id":"c-1","names":["a","b"]})"},
      {"skill.deactivate", [](SDK& s) { return s.DeactivateSkills(bg(), "c-1", {}).error(); },
       R"({"chain_id":"c-1","names":null})"},
      {"chain.state.get", [](SDK& s) { return s.GetChainState(bg(), "c-1").error(); }, R"({"chain_id":"c-1"})"},
      {"chain.node.append", [&](SDK& s) { return s.AppendChainNode(bg(), append).error(); },
       R"({"content":null,"node_type":"note"})"},
      {"chain.child.create", [](SDK& s) { return s.CreateChildChain(bg(), "review", "rk").error(); },
       R"({"purpose":"review","routing_key":"rk"})"},
      {"chain.close", [](SDK& s) { return s.CloseChain(bg(), "c-1", "done").error(); },
       R"({"chain_id":"c-1","reason":"done"})"},
      {"chain.archive", [](SDK& s) { return s.ArchiveChain(bg(), "c-1", "old").error(); },
       R"({"chain_id":"c-1","reason":"old"})"},
      {"chain.delete", [](SDK& s) { return s.DeleteChain(bg(), "c-1").error(); }, R"({"chain_id":"c-1"})"},
      {"routing.bind", [](SDK& s) { return s.BindRouting(bg(), "rk", "c-1").error(); },
       R"({"chain_id":"c-1","routing_key":"rk"})"},
      {"routing.resolve", [](SDK& s) { return s.ResolveRouting(bg(), "rk").error(); }, R"({"routing_key":"rk"})"},
      {"routing.unbind", [](SDK& s) { return s.UnbindRouting(bg(), "rk", "c-1").error(); },
       R"({"expected_chain_id":"c-1","routing_key":"rk"})"},
      {"routing.list", [](SDK& s) { return s.ListRouting(bg(), "", 3).error(); }, R"({"cursor":"","limit":3})"},
      {"secret.get", [](SDK& s) { return s.GetSecret(bg(), "token").error(); }, R"({"name":"token"})"},
      {"memory.episodic.recall", [](SDK& s) { return s.RecallEpisodic(bg(), "q", 4).error(); },
       R"({"query":"q","top_k":4})"},
      {"memory.episodic.search", [](SDK& s) { return s.SearchEpisodic(bg(), "u1", "q", 4).error(); },
       R"({"query":"q","top_k":4,"user_id":"u1"})"},
      {"memory.episodic.store", [](SDK& s) { return s.StoreEpisodic(bg(), "text", "u1", "Ann", 0.5, "c-1").error(); },
       R"({"content":"text","importance":0.5,"source_chain_id":"c-1","user_id":"u1","user_name":"Ann"})"},
      {"memory.cognitive.search", [](SDK& s) { return s.SearchCognition(bg(), "q", 3, 2).error(); },
       R"({"max_depth":2,"query":"q","top_k":3})"},
      {"memory.cognitive.add", [](SDK& s) { return s.AddCognition(bg(), "fact", "t", "c", "c-1").error(); },
       R"({"content":"c","edges":null,"node_type":"fact","source_chain_id":"c-1","title":"t"})"},
      {"memory.cognitive.reinforce", [](SDK& s) { return s.ReinforceCognition(bg(), "n1", false); },
       R"({"node_id":"n1","success":false})"},
      {"memory.sensory.push",
       [](SDK& s) {
         // The arguments win over keys of the same name in the extra data: "other" and 1 are
         // replaced by k1 and seen, and x is kept.
         return s.PushSensory(bg(), "k1", "seen", base::Json::object({{"key", "other"}, {"content", 1}, {"x", true}}));
       },
       R"({"content":"seen","key":"k1","x":true})"},
      {"memory.sensory.check", [](SDK& s) { return s.CheckSensory(bg(), "k1").error(); }, R"({"key":"k1"})"},
      {"memory.users.resolve", [](SDK& s) { return s.ResolveUser(bg(), "chat", "p1", "Ann").error(); },
       R"({"name":"Ann","platform":"chat","platform_user_id":"p1"})"},
      {"memory.users.set_name", [](SDK& s) { return s.SetUserName(bg(), "u1", "Bo"); },
       R"({"name":"Bo","user_id":"u1"})"},
      {"memory.users.link_identity", [](SDK& s) { return s.LinkUserIdentity(bg(), "u1", "chat", "p2"); },
       R"({"platform":"chat","platform_user_id":"p2","user_id":"u1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_FALSE(c.call(*sdk_));
    // The comparison covers the complete params, so an extra key fails as surely as a missing one.
    EXPECT_EQ(sent(c.method), c.params);
  }
  // The caller's edges travel in order, each record with its own rules.
  ASSERT_TRUE(
      sdk_->AddCognitionWithEdges(bg(), "fact", "t", "c", "", {{"", "n2", "", 0}, {"n1", "n3", "cites", 0.5}}).ok());
  // The first edge leaves source, relation and weight empty, and those keys are dropped. The
  // request's own source_chain_id is written though empty.
  EXPECT_EQ(sent("memory.cognitive.add"),
            R"({"content":"c","edges":[{"target_id":"n2"},{"relation":"cites","source_id":"n1","target_id":"n3","weight":0.5}],)"
            R"("node_type":"fact","source_chain_id":"","title":"t"})");
}

TEST_F(HostServicesTest, ListChainNodesSendsIncludeCompressedOnlyWhenAskedForAndTrue) {
  serve();
  host_->respond("chain.nodes.list", answering("[]"));
  // An unset flag and an explicit false have to produce the same params; only true adds the key.
  const std::vector<std::pair<std::optional<bool>, std::string>> cases = {
      {std::nullopt, R"({"chain_id":"c-1","from_seq":7,"limit":20})"},
      {false, R"({"chain_id":"c-1","from_seq":7,"limit":20})"},
      {true, R"({"chain_id":"c-1","from_seq":7,"include_compressed":true,"limit":20})"},
  };
  for (const auto& [flag, params] : cases) {
    ASSERT_TRUE(sdk_->ListChainNodes(bg(), "c-1", 20, 7, flag).ok());
    EXPECT_EQ(sent("chain.nodes.list"), params);
  }
}

TEST_F(HostServicesTest, ResultsDecodeIntoTheirRecords) {
  serve();
  // The entry has a key the record does not know, which decoding must pass over.
  host_->respond("plugin.storage.get",
                 answering(R"({"found":true,"entry":{"namespace":"ns","key":"k","value":[1,"x"],)"
                           R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z","extra":1}})"));
  host_->respond("llm.complete", answering(R"({"content":"ok","model_id":"m-7","usage":{"input_tokens":3,)"
                                           R"("output_tokens":4,"total_tokens":7},"tool_calls":[{"name":"f","args":{"a":1}}]})"));
  // The list ends in a null element, which is to become a default node rather than an error or a
  // shorter list.
  host_->respond("chain.nodes.list",
                 answering(R"([{"id":"n1","chain_id":"c","sequence":1,"node_type":"msg","role":"user",)"
                           R"("importance_score":0.25,"is_compressed":true,"compressed_by":""},null])"));
  host_->respond("chain.archive",
                 answering(R"({"id":"c","is_main":true,"status":"archived","node_count":2,"last_sequence":2,)"
                           R"("next_sequence":3,"archived":true,"routing_keys_removed":["rk"],)"
                           R"("routing_cleanup_errors":{"rk2":"gone"}})"));
  host_->respond("skill.get", answering(R"({"name":"lint","user_invocable":true,"paths":["a"],"body":"# Lint"})"));
  host_->respond("memory.users.resolve", answering(R"({"user":{"id":"u1","name":""},"created":true})"));
  host_->respond("plugin.config.update", answering(R"({"accepted":true,"config":{"mode":"fast"}})"));

  auto storage = sdk_->GetPluginStorage(bg(), "ns", "k");
  ASSERT_TRUE(storage.ok()) << storage.error().text();
  EXPECT_TRUE(storage->Found);
  ASSERT_TRUE(storage->Entry);
  // The value field is generic and keeps whatever JSON the host stored, here an array of mixed
  // types.
  EXPECT_EQ(canonical(storage->Entry->Value), R"([1,"x"])");
  EXPECT_EQ(storage->Entry->UpdatedAt, "2026-01-02T00:00:00Z");

  auto completion = sdk_->LLMComplete(bg(), LLMCompleteRequest{});
  ASSERT_TRUE(completion.ok()) << completion.error().text();
  // The host's model_id lands in the field named RawModelID.
  EXPECT_EQ(completion->RawModelID, "m-7");
  ASSERT_TRUE(completion->Usage);
  EXPECT_EQ(completion->Usage->TotalTokens, 7);
  ASSERT_EQ(completion->ToolCalls.size(), 1u);
  EXPECT_EQ(canonical(completion->ToolCalls[0].Args), R"({"a":1})");

  auto nodes = sdk_->ListChainNodes(bg(), "c", 10, 0);
  ASSERT_TRUE(nodes.ok()) << nodes.error().text();
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_TRUE((*nodes)[0].IsCompressed);
  EXPECT_EQ((*nodes)[0].CompressedBy, std::optional<std::string>(""));  // present, though empty
  // No parent key was sent, so the field stays unset, unlike compressed_by above, which was sent
  // as an empty string.
  EXPECT_FALSE((*nodes)[0].ParentNodeID);
  EXPECT_EQ((*nodes)[1], ChainNode{});

  auto archived = sdk_->ArchiveChain(bg(), "c", "old");
  ASSERT_TRUE(archived.ok()) << archived.error().text();
  EXPECT_TRUE(archived->IsMain);
  EXPECT_EQ(archived->NextSequence, 3);
  EXPECT_TRUE(archived->Archived);
  // at() throws for a missing key, so this also shows that the map was filled.
  EXPECT_EQ(archived->RoutingCleanupErrors.at("rk2"), "gone");

  auto skill = sdk_->GetSkill(bg(), "lint", true);
  ASSERT_TRUE(skill.ok()) << skill.error().text();
  EXPECT_EQ(skill->Body, "# Lint");
  EXPECT_TRUE(skill->UserInvocable);
  EXPECT_EQ(skill->Paths, std::vector<std::string>{"a"});

  auto user = sdk_->ResolveUser(bg(), "chat", "p1", "");
  ASSERT_TRUE(user.ok()) << user.error().text();
  EXPECT_TRUE(user->Created);
  // An empty name in the answer is a name that is set, not one that is missing.
  EXPECT_EQ(user->User.Name, std::optional<std::string>(""));

  auto config = sdk_->UpdatePluginConfig(bg(), base::Json::object({{"mode", "fast"}}));
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(canonical(*config), R"({"mode":"fast"})");
  // The configuration the host answers with is both returned and stored as the SDK's own.
  EXPECT_EQ(canonical(sdk_->Config()), R"({"mode":"fast"})");
}

TEST_F(HostServicesTest, AnEmptyResponseGivesZeroValuesAndNoError) {
  serve();
  // An answer with neither result nor error.
  auto none = [](const pluginbus::Envelope&) {
    return std::optional<FakeHost::Answer>(FakeHost::Answer{std::nullopt, std::nullopt});
  };
  for (const char* method : {"plugin.storage.get", "plugin.config.update", "chain.nodes.list", "system.ping"}) {
    host_->respond(method, none);
  }
  // Stored beforehand so that an overwrite by the empty answer would be visible.
  sdk_->SetConfig(base::Json::object({{"kept", true}}));
  auto storage = sdk_->GetPluginStorage(bg(), "ns", "k");
  ASSERT_TRUE(storage.ok()) << storage.error().text();
  EXPECT_FALSE(storage->Found);
  EXPECT_FALSE(storage->Entry);
  auto config = sdk_->UpdatePluginConfig(bg(), nullptr);
  ASSERT_TRUE(config.ok());
  // The caller gets null, while the stored configuration below stays what it was.
  EXPECT_TRUE(config->is_null());
  EXPECT_EQ(canonical(sdk_->Config()), R"({"kept":true})");  // nothing answered, nothing replaced
  auto nodes = sdk_->ListChainNodes(bg(), "c", 1, 0);
  ASSERT_TRUE(nodes.ok());
  EXPECT_TRUE(nodes->empty());
  auto pong = sdk_->Ping(bg());
  ASSERT_TRUE(pong.ok());
  EXPECT_EQ(pong->Pong, "");
}

TEST_F(HostServicesTest, HostErrorsComeBackUnchanged) {
  serve();
  host_->respond("secret.get", [](const pluginbus::Envelope&) {
    pluginbus::EnvelopeErrorPayload error;
    error.Code = "forbidden";
    error.Message = "capability secret.get not granted";
    return std::optional<FakeHost::Answer>(FakeHost::Answer{std::nullopt, error});
  });
  // The text is the host's code and message joined by a colon, with nothing added about the
  // operation.
  EXPECT_EQ(sdk_->GetSecret(bg(), "token").error().text(), "forbidden: capability secret.get not granted");
}

// A host answering with the wrong shape gets a decoding error, never a crash.
TEST_F(HostServicesTest, ResultsOfTheWrongShapeAreDecodingErrors) {
  serve();
  // 9997 opening and as many closing brackets. With the envelope, the result and the usage object
  // around them, the nesting comes to 10000 levels.
  std::string deep(10000 - 3, '[');
  deep += std::string(10000 - 3, ']');
  struct Case {
    std::string method;
    std::string result;
    std::function<base::Error(SDK&)> call;
    std::string error;
  };
  // A mismatch at the top names just the record type; one further in gives the dotted path,
  // without list indexes, as in entries.created_at. A number with a fraction where an integer
  // belongs is quoted in the error.
  const std::vector<Case> cases = {
      {"chain.state.get", R"([1,2])", [](SDK& s) { return s.GetChainState(bg(), "c").error(); },
       "json: cannot unmarshal array into value of type ChainState"},
      {"chain.nodes.list", R"({"id":"n"})", [](SDK& s) { return s.ListChainNodes(bg(), "c", 1, 0).error(); },
       "json: cannot unmarshal object into value of type []ChainNode"},
      {"plugin.storage.list", R"({"entries":[{"namespace":"n","key":"k","created_at":5}]})",
       [](SDK& s) { return s.ListPluginStorage(bg(), "n", "", 1).error(); },
       "json: cannot unmarshal number into field \"entries.created_at\" of type string"},
      {"memory.episodic.recall", R"({"items":[{"id":"x","score":"high"}]})",
       [](SDK& s) { return s.RecallEpisodic(bg(), "q", 1).error(); },
       "json: cannot unmarshal string into field \"items.score\" of type float64"},
      {"routing.list", R"({"routes":{"a":1}})", [](SDK& s) { return s.ListRouting(bg(), "", 1).error(); },
       "json: cannot unmarshal object into field \"routes\" of type []RoutingEntry"},
      {"chain.state.get", R"({"node_count":1.5})", [](SDK& s) { return s.GetChainState(bg(), "c").error(); },
       "json: cannot unmarshal number 1.5 into field \"node_count\" of type int64"},
      {"chain.delete", R"({"routing_cleanup_errors":{"rk":3}})", [](SDK& s) { return s.DeleteChain(bg(), "c").error(); },
       "json: cannot unmarshal number into field \"routing_cleanup_errors.rk\" of type string"},
      {"skill.get", R"({"metadata":"x"})", [](SDK& s) { return s.GetSkill(bg(), "s", false).error(); },
       "json: cannot unmarshal string into field \"metadata\" of type map[string]any"},
      {"llm.complete", R"({"usage":{"total_tokens":)" + deep + "}}",
       [](SDK& s) { return s.LLMComplete(bg(), LLMCompleteRequest{}).error(); },
       "json: cannot unmarshal array into field \"usage.total_tokens\" of type int64"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because the deeply nested case is about twenty thousand long.
    SCOPED_TRACE(c.method + " " + c.result.substr(0, 80));
    // Set right before each call, since chain.state.get occurs twice with different answers.
    host_->respond(c.method, answering(c.result));
    EXPECT_EQ(c.call(*sdk_).text(), c.error);
  }
}

// Runs `fn` on a thread of its own with a stack of `bytes` and waits for it.
void onStackOf(size_t bytes, const std::function<void()>& fn) {
  // Uses pthreads directly because std::thread offers no way to choose the stack size.
  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  pthread_t thread;
  // Failures are collected in `rc` so that the attributes are destroyed on every path before the
  // check. The join is reached only if a thread was started, and it keeps `fn` alive for as long
  // as the thread uses it.
  int rc = ::pthread_attr_setstacksize(&attr, bytes);
  if (rc == 0) {
    rc = ::pthread_create(
        &thread, &attr,
        [](void* task) -> void* {
          (*static_cast<const std::function<void()>*>(task))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&fn));
  }
  ::pthread_attr_destroy(&attr);
  ASSERT_EQ(rc, 0) << "start a thread with a " << bytes << "-byte stack: " << std::strerror(rc);
  ::pthread_join(thread, nullptr);
}

// The deepest value the bus reads (maxJsonDepth levels counting the
// envelope's own) comes through a generic field whole: neither refused nor
// cut short.
TEST_F(HostServicesTest, TheDeepestValueTheBusReadsIsCarriedWholeInAGenericField) {
  serve();
  // The envelope, its result and the entry take three levels.
  const int levels = base::maxJsonDepth - 3;
  host_->respond("plugin.storage.get", answering(R"({"found":true,"entry":{"value":)" + std::string(levels, '[') +
                                                 R"("bottom")" + std::string(levels, ']') + "}}"));
  // The work happens on another thread, so its findings are left in these variables and checked
  // after the join.
  std::string error;
  bool hasValue = false;
  int depth = 0;
  base::Json bottom;
  // Decoding copies the value, which recurses once per level; sanitizer
  // builds' frames are large enough that ten thousand of them overflow a
  // default 8 MiB stack.
  onStackOf(64u << 20, [&] {
    auto storage = sdk_->GetPluginStorage(bg(), "ns", "k");
    if (!storage.ok()) {
      error = storage.error().text();
      return;
    }
    // True only if all three hold: the entry was found, it is present and it has a value.
    hasValue = storage->Found && storage->Entry && storage->Entry->Value;
    if (!hasValue) return;
    // Walks down by pointer. Copying a level would copy everything below it and recurse again.
    const base::Json* at = &*storage->Entry->Value;
    // Stops at the first thing that is not an array of exactly one element, so a value cut short
    // or altered on the way gives a smaller depth.
    while (at->is_array() && at->size() == 1) {
      at = &(*at)[0];
      depth++;
    }
    bottom = *at;
  });
  ASSERT_EQ(error, "");
  ASSERT_TRUE(hasValue);
  // The depth shows that no level was lost and the string that the innermost value survived.
  EXPECT_EQ(depth, levels);
  EXPECT_EQ(bottom, base::Json("bottom"));
}

TEST_F(HostServicesTest, WithoutAConnectionEveryOperationFailsBeforeSendingOrCheckingArguments) {
  const std::string closed = "pluginbus: connection closed";
  // The test never calls serve(), so the SDK has no host to talk to.
  EXPECT_EQ(sdk_->Ping(bg()).error().text(), closed);
  EXPECT_EQ(sdk_->GetPluginStorage(bg(), "n", "k").error().text(), closed);
  EXPECT_EQ(sdk_->PushSensory(bg(), "k", "c", nullptr).text(), closed);
  // The handler is null as well, yet the closed connection is what gets reported. Once connected,
  // the same call fails with "nil event handler".
  EXPECT_EQ(sdk_->SubscribeEvent(bg(), "x.*", nullptr).error().text(), closed);
  EXPECT_EQ(sdk_->LLMStream(bg(), LLMCompleteRequest{}, nullptr).text(), closed);
  EXPECT_EQ(sdk_->UnsubscribeEvent(bg(), "").text(), "");  // nothing to do, nothing sent
}

TEST(ModelCallTimeout, FollowsTheRequestToTheNanosecond) {
  // Unset, zero, negative and not-a-number all fall back to 120 seconds. Fractions are kept down
  // to the nanosecond, so 2.5 gives 2500 ms, and 1.0000000019 loses its last 0.9 ns. Values too
  // large for the type stop at its maximum instead of overflowing.
  const std::vector<std::pair<std::optional<double>, std::chrono::nanoseconds>> cases = {
      {std::nullopt, 120s},
      {0.0, 120s},
      {-3.0, 120s},
      {std::numeric_limits<double>::quiet_NaN(), 120s},
      {2.5, 2500ms},
      {1e-9, 1ns},
      {1.0000000019, 1000000001ns},  // the rest truncated
      {1e300, std::chrono::nanoseconds::max()},
      {std::numeric_limits<double>::infinity(), std::chrono::nanoseconds::max()},
  };
  for (const auto& [seconds, want] : cases) {
    LLMCompleteRequest request;
    request.TimeoutSeconds = seconds;
    EXPECT_EQ(modelCallTimeoutFor(request).count(), want.count()) << (seconds ? *seconds : -1);
  }
}

TEST_F(HostServicesTest, ACompletionThatOutlivesItsTimeOutIsCancelled) {
  serve();
  std::atomic<int> cancels{0};
  // Counted on the host's side, so it shows that the CANCEL really crossed the connection.
  host_->conn().SetEnvelopeObserver([&](pluginbus::EnvelopeDirection direction, const pluginbus::Envelope& env) {
    if (direction == pluginbus::directionIn && env.Kind == "CANCEL") cancels++;
  });
  // An empty optional means that the host sends no answer, which leaves the time-out to end the
  // call.
  host_->respond("llm.complete", [](const pluginbus::Envelope&) { return std::optional<FakeHost::Answer>(); });
  LLMCompleteRequest request;
  request.TimeoutSeconds = 0.2;
  EXPECT_EQ(sdk_->LLMComplete(bg(), request).error().text(), "context deadline exceeded");
  // The call may return before the host has read the CANCEL, so this polls for up to 2000 rounds
  // of 1 ms.
  for (int i = 0; i < 2000 && cancels == 0; i++) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(cancels, 1);
}

// The host's side of a stream: `chunks` as EVENTs replying to the request,
// then the RESPONSE (unless the plug-in cancels first).
FakeHost::Responder streaming(FakeHost& host, std::vector<std::string> chunks, std::shared_future<void> release = {}) {
  // The chunks and the future are copied into the responder, but the host is held by reference and
  // must outlive it.
  return [&host, chunks, release](const pluginbus::Envelope& request) {
    for (const auto& chunk : chunks) {
      pluginbus::Envelope event;
      event.JSONRPC = "2.0";
      event.Kind = "EVENT";
      // Naming the request here is what routes the event to the stream's handler.
      event.ReplyTo = request.ID;
      event.Method = "llm.stream.chunk";
      event.Params = parsed(chunk);
      host.send(event).ignore();
    }
    // A default-constructed future is not valid, in which case the answer follows the chunks at
    // once. Otherwise the responder holds it back until the test lets go.
    if (release.valid()) release.wait();
    return std::optional<FakeHost::Answer>(FakeHost::Answer{});
  };
}

TEST_F(HostServicesTest, StreamChunksReachTheHandlerInOrder) {
  serve();
  host_->respond("llm.stream", streaming(*host_, {R"({"content":"Hel"})", R"({"content":"lo","done":true,)"
                                                                         R"("usage":{"input_tokens":1,"output_tokens":2,"total_tokens":3}})"}));
  std::vector<LLMStreamChunk> got;
  EXPECT_FALSE(sdk_->LLMStream(bg(), LLMCompleteRequest{}, [&](const base::ContextPtr& ctx, const LLMStreamChunk& c) {
    // The context given to the handler has to be live for as long as the stream is.
    EXPECT_FALSE(ctx->done());
    // Needs no lock: the list is read only after LLMStream has returned.
    got.push_back(c);
    return base::Error();
  }));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Content + got[1].Content, "Hello");
  EXPECT_TRUE(got[1].Done);
  ASSERT_TRUE(got[1].Usage);
  EXPECT_EQ(got[1].Usage->TotalTokens, 3);
  // With a connection in place the missing handler is what gets reported; without one the closed
  // connection comes first.
  EXPECT_EQ(sdk_->LLMStream(bg(), LLMCompleteRequest{}, nullptr).text(), "nil llm stream handler");
}

TEST_F(HostServicesTest, TheFirstHandlerErrorEndsTheStreamWithACancel) {
  serve();
  std::promise<void> release;
  // Shared because two responders wait on it: the first stream's and, further down, the one with
  // the bad chunk.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> cancels{0};
  host_->conn().SetEnvelopeObserver([&](pluginbus::EnvelopeDirection direction, const pluginbus::Envelope& env) {
    if (direction == pluginbus::directionIn && env.Kind == "CANCEL") cancels++;
  });
  // The host keeps the call open: only the plug-in's CANCEL can end it.
  host_->respond("llm.stream", streaming(*host_, {R"({"content":"a"})", R"({"content":"b"})", R"({"content":"c"})"},
                                         released));
  int calls = 0;
  base::Error err = sdk_->LLMStream(bg(), LLMCompleteRequest{}, [&](const base::ContextPtr&, const LLMStreamChunk& c) {
    calls++;
    // Refuses the second chunk. The call count of 2 below shows that "c", though sent, never
    // reached the handler.
    return c.Content == "b" ? base::Error::make("no b please") : base::Error();
  });
  // Lets the host's responder return. Until here it was blocked, which proves that the stream
  // ended without the host's answer.
  release.set_value();
  EXPECT_EQ(err.text(), "no b please");
  EXPECT_EQ(calls, 2);
  for (int i = 0; i < 2000 && cancels == 0; i++) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(cancels, 1);

  // A chunk that cannot be decoded ends the stream the same way.
  host_->respond("llm.stream", streaming(*host_, {R"({"done":"yes"})"}, released));
  // The handler accepts everything, so the error can only come from decoding: done is a string
  // where a bool belongs.
  EXPECT_EQ(sdk_->LLMStream(bg(), LLMCompleteRequest{},
                            [](const base::ContextPtr&, const LLMStreamChunk&) { return base::Error(); })
                .text(),
            "json: cannot unmarshal string into field \"done\" of type bool");
}

TEST_F(HostServicesTest, ChunksAfterTheStreamEndedAreIgnored) {
  serve();
  // Filled in by the responder and read after the stream has ended, to address the late chunk.
  std::string requestID;
  host_->respond("llm.stream", [&](const pluginbus::Envelope& request) {
    requestID = request.ID;
    return std::optional<FakeHost::Answer>(FakeHost::Answer{});
  });
  std::atomic<int> calls{0};
  ASSERT_FALSE(sdk_->LLMStream(bg(), LLMCompleteRequest{}, [&](const base::ContextPtr&, const LLMStreamChunk&) {
    calls++;
    return base::Error();
  }));
  pluginbus::Envelope late;
  late.JSONRPC = "2.0";
  late.Kind = "EVENT";
  late.ReplyTo = requestID;
  late.Params = base::Json::object({{"content", "late"}});
  ASSERT_FALSE(host_->send(late));
  // The late chunk was sent before the ping's answer, so once the ping returns the chunk has been
  // read and a wrong delivery would have been counted.
  settle();
  EXPECT_EQ(calls, 0);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
int64_t statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon is part of the match, so a longer field name with the same start does not count.
    // From a line such as "VmRSS:   1234 kB", stoll skips the blanks and stops after the digits,
    // giving 1234.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// Lowers the peak resident size (VmHWM) to the current one.
bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the write, so an error from the kernel shows up only once it is flushed;
  // good() would say nothing before that.
  clear.flush();
  return clear.good();
}

// AddressSanitizer holds freed blocks back from reuse, so a stream that
// frees each chunk still grows its resident size there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool freedMemoryIsReused = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for the feature sits in a nested #if because a preprocessor without __has_feature could
// not parse it on the same line as defined().
constexpr bool freedMemoryIsReused = false;
#else
constexpr bool freedMemoryIsReused = true;
#endif
#else
constexpr bool freedMemoryIsReused = true;
#endif

// Every chunk arrives, in order, and memory stays flat: the stream's peak
// resident size grows far less than a handler that keeps every chunk makes
// it grow, measured the same way in the same process.
TEST_F(HostServicesTest, AHundredThousandChunksAllArrive) {
  serve();
  constexpr int count = 100000;
  // One event is reused for all the chunks with only its params replaced, so the host's side does
  // not pile up memory that would blur the measurement.
  host_->respond("llm.stream", [this](const pluginbus::Envelope& request) {
    pluginbus::Envelope event;
    event.JSONRPC = "2.0";
    event.Kind = "EVENT";
    event.ReplyTo = request.ID;
    for (int i = 0; i < count; i++) {
      event.Params = base::Json::object({{"content", std::to_string(i)}});
      host_->send(event).ignore();
    }
    return std::optional<FakeHost::Answer>(FakeHost::Answer{});
  });
  struct run {
    int64_t received = 0;
    bool ordered = true;
    int64_t peakGrowthKiB = 0;
  };
  // One stream; `kept`, when given, gets a copy of every chunk.
  auto stream = [&](std::vector<LLMStreamChunk>* kept) {
    run r;
    int64_t last = -1;
    // The peak is lowered first and the resident size read after that, so the growth counts from
    // the start of this stream and not from an earlier peak.
    EXPECT_TRUE(resetPeakMemory());
    const int64_t before = statusKiB("VmRSS");
    base::Error err = sdk_->LLMStream(bg(), LLMCompleteRequest{}, [&](const base::ContextPtr&, const LLMStreamChunk& c) {
      const int64_t n = std::stoll(c.Content);
      // `last` starts at -1, so the first chunk has to be 0. Once a chunk is missing, repeated or
      // out of place, the flag stays false.
      r.ordered = r.ordered && n == last + 1;
      last = n;
      r.received++;
      if (kept) kept->push_back(c);
      return base::Error();
    });
    EXPECT_FALSE(err) << err.text();
    // The highest resident size during the stream minus the size before it.
    r.peakGrowthKiB = statusKiB("VmHWM") - before;
    return r;
  };
  // The stream that keeps nothing runs first, so its growth is not hidden by memory the keeping
  // one has already made resident.
  const run passedOn = stream(nullptr);
  EXPECT_EQ(passedOn.received, count);
  EXPECT_TRUE(passedOn.ordered);

  // Lives outside the stream so that all the copies are still held when the peak is read.
  std::vector<LLMStreamChunk> kept;
  const run keeping = stream(&kept);
  EXPECT_EQ(keeping.received, count);
  EXPECT_EQ(kept.size(), static_cast<size_t>(count));
  std::cout << count << " chunks: peak resident size grew " << passedOn.peakGrowthKiB
            << " KiB passing each on, " << keeping.peakGrowthKiB << " KiB keeping every one\n";
  // Count and order have been checked by now; only the comparison of memory is left out.
  if (!freedMemoryIsReused) return;
  // Passing chunks on may cost less than an eighth of keeping them: if keeping grows by 16000 KiB,
  // passing on has to stay below 2000. A ratio spares the test a fixed limit that would depend on
  // the machine.
  EXPECT_LT(passedOn.peakGrowthKiB * 8, keeping.peakGrowthKiB);
}

TEST_F(HostServicesTest, SubscriptionsFileAndForgetTheirHandlers) {
  serve();
  std::atomic<int> next{0};
  host_->respond("event.subscribe", [&](const pluginbus::Envelope&) {
    // Each subscription gets a new id, starting with sub-1.
    return std::optional<FakeHost::Answer>(
        FakeHost::Answer{base::Json::object({{"subscription_id", "sub-" + std::to_string(++next)}}), std::nullopt});
  });
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::string> seen;
  // Shared by both kinds of subscription below, so a delivery that reaches it by mistake adds its
  // type to the list.
  auto handler = [&](const base::ContextPtr&, const RuntimeEvent& e) {
    std::lock_guard lock(mu);
    seen.push_back(e.Type);
    arrived.notify_all();
  };
  EXPECT_EQ(sdk_->SubscribeEvent(bg(), "x.*", nullptr).error().text(), "nil event handler");
  // The missing handler is noticed before anything is sent, so the host has no subscription that
  // nobody listens to.
  EXPECT_TRUE(host_->received("event.subscribe").empty());

  auto id = sdk_->SubscribeEvent(bg(), "x.*", handler);
  ASSERT_TRUE(id.ok()) << id.error().text();
  EXPECT_EQ(*id, "sub-1");
  deliver("sub-1", "x.one");
  {
    // The handler runs on another thread, so its first delivery is awaited. It has to arrive
    // before the unsubscribe, after which it would be dropped.
    std::unique_lock lock(mu);
    ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !seen.empty(); }));
  }

  // The host refuses the unsubscribe; the handler is forgotten all the same.
  host_->respond("event.unsubscribe", [](const pluginbus::Envelope&) {
    pluginbus::EnvelopeErrorPayload error;
    error.Code = "not_found";
    error.Message = "no such subscription";
    return std::optional<FakeHost::Answer>(FakeHost::Answer{std::nullopt, error});
  });
  // The caller still learns of the host's refusal, although the handler is gone on this side.
  EXPECT_EQ(sdk_->UnsubscribeEvent(bg(), "sub-1").text(), "not_found: no such subscription");
  deliver("sub-1", "x.two");

  // An empty id answered: refused, nothing filed under it.
  host_->respond("agent.event.subscribe", answering(R"({"subscription_id":""})"));
  EXPECT_EQ(sdk_->SubscribeAgentEvents(bg(), "agent.*", handler).error().text(), "empty subscription id");
  deliver("", "x.three");
  // Deliveries find their handler as they are read, before the ping's answer.
  settle();
  std::lock_guard lock(mu);
  // Both later deliveries have been read by now, and neither found a handler.
  EXPECT_EQ(seen, std::vector<std::string>{"x.one"});
}

// --- records ---

TEST(HostRecords, SkillInfoWritesItsTwentyEightKeysInOrder) {
  // The string and list fields all get different values, so two keys exchanged in the encoding
  // would show.
  SkillInfo full;
  full.Name = "n";
  full.Description = "d";
  full.WhenToUse = "w";
  full.TriggerKeywords = {"t"};
  full.Version = "v";
  full.Author = "a";
  full.Path = "p";
  full.DisableModelInvocation = true;
  full.UserInvocable = true;
  full.AllowedTools = {"at"};
  full.DisallowedTools = {"dt"};
  full.Model = "m";
  full.Effort = "e";
  full.Context = "c";
  full.Agent = "ag";
  full.Shell = "sh";
  full.Paths = {"pa"};
  full.ResourceFiles = {"rf"};
  full.RequiredFiles = {"rq"};
  full.UsageLogic = {"ul"};
  full.Metadata = base::Json::object({{"k", 1}});
  full.License = "l";
  full.Compatibility = "co";
  full.Hash = "h";
  full.LoadedAt = "la";
  full.Source = "s";
  full.Status = "st";
  full.LoadError = "le";
  EXPECT_EQ(*encodeRecord(full),
            R"({"name":"n","description":"d","when_to_use":"w","trigger_keywords":["t"],"version":"v","author":"a",)"
            R"("path":"p","disable_model_invocation":true,"user_invocable":true,"allowed_tools":["at"],)"
            R"("disallowed_tools":["dt"],"model":"m","effort":"e","context":"c","agent":"ag","shell":"sh",)"
            R"("paths":["pa"],"resource_files":["rf"],"required_files":["rq"],"usage_logic":["ul"],)"
            R"("metadata":{"k":1},"license":"l","compatibility":"co","hash":"h","loaded_at":"la","source":"s",)"
            R"("status":"st","load_error":"le"})");
  // An empty record keeps only its name and the two flags; all its other fields are left out.
  EXPECT_EQ(*encodeRecord(SkillInfo{}), R"({"name":"","disable_model_invocation":false,"user_invocable":false})");
  SkillDetail detail;
  // Assigns just the inherited part, which leaves the detail's own body to be set on its own.
  static_cast<SkillInfo&>(detail) = full;
  detail.Body = "b";
  auto encoded = *encodeRecord(detail);
  // The inherited keys come first and the body follows as the last one.
  EXPECT_TRUE(encoded.ends_with(R"("load_error":"le","body":"b"})")) << encoded;
  auto back = recordFromJson<SkillDetail>(parsed(encoded));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, detail);
}

TEST(HostRecords, OmissionRulesTable) {
  LLMCompleteRequest request;
  request.Temperature = 0.0;  // present though zero
  request.Extra = base::Json::object();  // empty object: left out
  AppendChainNodeRequest append;
  append.Metadata = base::Json::object({{"a", nullptr}});
  ChainCloseResult closed;
  closed.ID = "c";
  // Set to an empty string on purpose: the key is written, whereas an unset parent would leave it
  // out.
  closed.ParentChainID = "";
  closed.Closed = true;
  LLMToolCall call;
  call.Name = "f";
  call.Args = base::Json::object();  // a generic value that is there, though empty
  // Three treatments of emptiness appear here: fields that are dropped, fields that are written as
  // null, such as messages and content, and plain strings, numbers and flags that are written with
  // their zero value. A null inside metadata is the caller's data and stays.
  const std::vector<std::pair<base::Result<std::string>, std::string>> cases = {
      {encodeRecord(request), R"({"messages":null,"temperature":0})"},
      {encodeRecord(append), R"({"node_type":"","content":null,"metadata":{"a":null}})"},
      {encodeRecord(closed),
       R"({"id":"c","parent_chain_id":"","is_main":false,"status":"","node_count":0,"last_sequence":0,)"
       R"("next_sequence":0,"closed":true})"},
      {encodeRecord(call), R"({"name":"f","args":{}})"},
      {encodeRecord(LLMCompleteResponse{}), R"({})"},
      {encodeRecord(LLMUsage{}), R"({"input_tokens":0,"output_tokens":0,"total_tokens":0})"},
      {encodeRecord(PluginStorageEntry{}), R"({"namespace":"","key":"","value":null,"created_at":"","updated_at":""})"},
      {encodeRecord(ChainNode{}),
       R"({"id":"","chain_id":"","sequence":0,"node_type":"","role":"","importance_score":0,"is_compressed":false})"},
      {encodeRecord(CognitiveSearchResult{}), R"({"context_lines":null,"node_ids":null})"},
      {encodeRecord(RoutingUnbindResult{}), R"({"routing_key":"","found":false,"unbound":false})"},
      {encodeRecord(MemoryUser{"u", std::string(), "", ""}), R"({"id":"u","name":""})"},
  };
  for (const auto& [encoded, want] : cases) {
    ASSERT_TRUE(encoded.ok()) << encoded.error().text();
    EXPECT_EQ(*encoded, want);
  }
}

// What a record writes, it reads back as itself.
TEST(HostRecords, FilledRecordsReadBackAsThemselves) {
  ChainArchiveResult archive;
  archive.ID = "c";
  archive.Purpose = "p";
  archive.LastSequence = 9;
  archive.Archived = true;
  archive.RoutingKeysRemoved = {"a", "b"};
  archive.RoutingCleanupErrors = {{"x", "y"}};
  // Both steps are dereferenced without a check, so the test relies on encoding and decoding to
  // succeed; the comparison covers the inherited chain fields too.
  EXPECT_EQ(*recordFromJson<ChainArchiveResult>(parsed(*encodeRecord(archive))), archive);

  LLMCompleteRequest request;
  request.Purpose = "review";
  // Nests records two deep, a tool call inside a message inside the request, so the lists have to
  // survive the trip as well.
  request.Messages = {LLMMessage{"assistant", std::nullopt, "bot", "t1", {LLMToolCall{"id", "f", base::Json(3), "3", "g"}}}};
  request.Tools = {LLMToolDefinition{"f", "does", base::Json::object({{"type", "object"}}), std::string()}};
  request.MaxTokens = 0;
  // A line break has to be escaped in JSON and must come back as the same single character.
  request.Stop = {"\n"};
  request.TimeoutSeconds = 1.5;
  EXPECT_EQ(*recordFromJson<LLMCompleteRequest>(parsed(*encodeRecord(request))), request);

  SensoryMemoryItem item;
  item.MessageUID = "m";
  // A generic object inside a record has to return with its content unchanged.
  item.VisiblePayload = base::Json::object({{"text", "hi"}});
  EXPECT_EQ(*recordFromJson<SensoryMemoryItem>(parsed(*encodeRecord(item))), item);
}

}  // namespace
}  // namespace pluginsdk
