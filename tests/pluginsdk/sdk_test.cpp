// SDK serving and dispatch against a scripted host over a socket pair:
// handshake, capabilities, load with registrations, tool and hook requests,
// cancellation, configuration and the once-only shutdown.
#include "pluginsdk/sdk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <future>
#include <thread>

#include "sdk_fixture.h"

namespace pluginsdk {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeHost;
using sdktest::CountingPlugin;
using sdktest::SDKTest;
using sdktest::toolDef;

// The type is passed on as given, so tests can use the short form "post_execute" as well as
// "tool.post_execute". Fields not set here keep their defaults.
HookDefinition hookDef(std::string id, std::string type, std::string toolName) {
  HookDefinition d;
  d.ID = std::move(id);
  d.Type = std::move(type);
  d.ToolName = std::move(toolName);
  return d;
}

TEST_F(SDKTest, HelloAsksForWantedCapabilitiesAndLaterRequestsCarryTheGrant) {
  sdk_->SetCapsWanted({"tool.register", "perception.emit"});
  serveAndWaitHello();
  auto hello = host_->received("system.hello").at(0);
  // The whole encoded text is compared, so an added, missing or renamed field fails the test. Keys
  // appear in alphabetical order, not in the order they were set.
  EXPECT_EQ(*base::encodeJson(*hello.Params),
            R"({"caps_want":["tool.register","perception.emit"],"name":"test-plugin","plugin_id":"test-plugin","protocol_version":1})");
  EXPECT_EQ(hello.Meta.PluginID, "test-plugin");
  // Nothing has been granted when the hello goes out, so it cannot carry capabilities. The grant
  // shows up from the next request on.
  EXPECT_TRUE(hello.Meta.Caps.empty());
  EXPECT_EQ(sdk_->CapsGranted(), (std::vector<std::string>{"tool.register", "perception.emit"}));

  callOK("lifecycle.load", base::Json::object({{"config", base::Json::object({{"a", 1}})}}));
  // Loading makes the SDK send this request by itself, which makes it a handy first request to
  // look at after the grant.
  auto reg = host_->received("tool.register").at(0);
  EXPECT_EQ(reg.Meta.Caps, (std::vector<std::string>{"tool.register", "perception.emit"}));
}

TEST_F(SDKTest, CapabilityResolutionOrder) {
  struct Case {
    const char* env;
    std::vector<std::string> set;
    std::vector<std::string> want;
  };
  // A list set in code wins over the environment, and the environment wins over the defaults. "
  // a.b , ,c.d " splits at the commas, each piece is trimmed and the blank one dropped, leaving
  // a.b and c.d. A value of nothing but commas and blanks is a deliberate empty list, while an
  // empty string counts as unset and gives the defaults.
  const std::vector<Case> cases = {
      {" a.b , ,c.d ", {}, {"a.b", "c.d"}},
      {" , ,, ", {}, {}},
      {"x", {"y"}, {"y"}},
      {nullptr, {}, defaultCapabilities()},
      {"", {}, defaultCapabilities()},
  };
  for (const auto& c : cases) {
    if (c.env) ::setenv("VEXLIN_PLUGIN_CAPS", c.env, 1);
    else ::unsetenv("VEXLIN_PLUGIN_CAPS");
    auto sdk = SDK::New(plugin_);
    // An empty list in the table means the setter is not called at all, so that the environment or
    // the defaults decide.
    if (!c.set.empty()) sdk->SetCapsWanted(c.set);
    EXPECT_EQ(sdk->resolveCapsWanted(), c.want) << (c.env ? c.env : "(unset)");
  }
  ::unsetenv("VEXLIN_PLUGIN_CAPS");
  // The size and both ends of the default list are pinned, so adding or removing a default
  // capability needs a change here too.
  EXPECT_EQ(defaultCapabilities().size(), 53u);
  EXPECT_EQ(defaultCapabilities().front(), "tool.register");
  EXPECT_EQ(defaultCapabilities().back(), "resource.read");
}

TEST_F(SDKTest, EmptyCapabilityListFromEnvironmentOmitsCapsWant) {
  ::setenv("VEXLIN_PLUGIN_CAPS", " , ", 1);
  serve();
  // The variable may be cleared only once the hello has arrived, because the list could otherwise
  // be read after it is gone.
  ASSERT_TRUE(host_->waitFor("system.hello", 1));
  ::unsetenv("VEXLIN_PLUGIN_CAPS");
  auto hello = host_->received("system.hello").at(0);
  // An empty list leaves the key out altogether instead of sending an empty array.
  EXPECT_FALSE(hello.Params->contains("caps_want"));
}

TEST_F(SDKTest, HelloWithoutGrantLeavesRequestsWithoutCaps) {
  // The scripted answer is put in place before serving starts, because the hello is the first
  // thing the SDK sends. This one succeeds but has no caps_granted field.
  pendingResponders_["system.hello"] = [](const pluginbus::Envelope&) {
    return FakeHost::Answer{base::Json::object({{"protocol_version", 1}}), std::nullopt};
  };
  serve();
  ASSERT_TRUE(host_->waitFor("system.hello", 1));
  // An answer without a grant changes nothing the test could wait for, so a short pause lets the
  // SDK take it in before the load.
  std::this_thread::sleep_for(20ms);
  callOK("lifecycle.load", base::Json::object());
  auto reg = host_->received("tool.register").at(0);
  EXPECT_TRUE(reg.Meta.Caps.empty());
  EXPECT_TRUE(sdk_->CapsGranted().empty());
}

TEST_F(SDKTest, HelloFailuresEndServing) {
  struct Case {
    FakeHost::Responder responder;
    std::string want;
  };
  // The first answer is a refusal by the host, reported as method, code and message:
  // "system.hello: DENIED: no". The second is a successful answer whose grant is a string instead
  // of a list, so it fails while being decoded.
  std::vector<Case> cases = {
      {[](const pluginbus::Envelope&) {
         return FakeHost::Answer{std::nullopt, pluginbus::EnvelopeErrorPayload{"DENIED", "no", false, std::nullopt}};
       },
       "system.hello: DENIED: no"},
      {[](const pluginbus::Envelope&) {
         return FakeHost::Answer{base::Json::object({{"caps_granted", "all"}}), std::nullopt};
       },
       "decode hello: json: cannot unmarshal string into field \"caps_granted\" of type []string"},
  };
  for (auto& c : cases) {
    // Each case needs a new SDK and a new host, since the previous session has ended. The plugin
    // is shared, so its counters add up over both cases.
    sdk_ = SDK::New(plugin_);
    pendingResponders_["system.hello"] = c.responder;
    serve();
    base::Error err = serving_.get();
    EXPECT_EQ(err.text(), c.want);
    host_.reset();
  }
  // A session whose hello fails does not unload the plugin. Once the hello has succeeded, the end
  // of serving does unload it, even if no load was requested, as OuterContextEndingStopsServing
  // shows.
  EXPECT_EQ(plugin_->unloads.load(), 0);
}

TEST_F(SDKTest, StreamClosingBeforeHelloAnswer) {
  // Returning no answer leaves the hello pending, so it is the close below that ends the wait.
  pendingResponders_["system.hello"] = [](const pluginbus::Envelope&) { return std::nullopt; };
  serve();
  ASSERT_TRUE(host_->waitFor("system.hello", 1));
  host_->close();
  base::Error err = serving_.get();
  EXPECT_EQ(err.text(), "system.hello: pluginbus: connection closed");
  // The error keeps its kind although "system.hello: " was put in front of its text, so callers
  // can test the kind and need not parse the message.
  EXPECT_TRUE(err.is(base::ErrorKind::connectionClosed));
}

TEST_F(SDKTest, NilStreamIsRefused) {
  // A null stream is reported as an error from the call itself, with no hello attempted.
  EXPECT_EQ(sdk_->ServeRW(base::background(), nullptr).text(), "nil plugin connection");
}

TEST_F(SDKTest, LoadRegistersToolsAndHooksWhileLoadIsPending) {
  ASSERT_FALSE(plugin_->AddHook(hookDef("h1", "post_execute", "edit_file"),
                                [](const base::ContextPtr&, const HookEvent&) -> HookOutcome { return {}; }));
  serveAndWaitHello();
  // The SDK sends its registrations to the host while the host is still waiting for the load
  // answer. Both ends must therefore handle incoming requests during a pending call; if the load
  // handler blocked the reading of replies, neither side could go on.
  auto load = callOK("lifecycle.load", base::Json::object({{"config", base::Json::object({{"k", "v"}})}}));
  EXPECT_EQ(plugin_->Config(), base::Json::object({{"k", "v"}}));
  EXPECT_EQ(sdk_->Config(), base::Json::object({{"k", "v"}}));
  ASSERT_TRUE(load.Result);
  EXPECT_EQ((*load.Result)["tools"][0]["name"], "echo");
  // The hook was added as "post_execute". The registry stores the full form, and that is what the
  // host is told.
  EXPECT_EQ((*load.Result)["hooks"][0]["type"], "tool.post_execute");
  // The platform name is reported for messaging-platform plug-ins; a plain tool plug-in leaves the
  // key out.
  EXPECT_FALSE(load.Result->contains("platform_name"));
  EXPECT_EQ(sdk_->registeredToolNames(), std::vector<std::string>{"echo"});
  EXPECT_EQ(sdk_->registeredHookIDs(), std::vector<std::string>{"h1"});

  // Loading again replaces tool names and adds only new hook ids.
  ASSERT_FALSE(plugin_->AddHook(hookDef("h2", "tool.failure", "write_file"),
                                [](const base::ContextPtr&, const HookEvent&) -> HookOutcome { return {}; }));
  // The second load finds echo and h1 already registered. The tool list is replaced and stays
  // {echo}, while h2 joins h1 without h1 being listed twice.
  callOK("lifecycle.load", base::Json::object());
  EXPECT_EQ(sdk_->registeredToolNames(), std::vector<std::string>{"echo"});
  EXPECT_EQ(sdk_->registeredHookIDs(), (std::vector<std::string>{"h1", "h2"}));
  EXPECT_EQ(plugin_->loads.load(), 2);
}

TEST_F(SDKTest, RegistrationFailureFailsLoad) {
  pendingResponders_["tool.register"] = [](const pluginbus::Envelope&) {
    return FakeHost::Answer{std::nullopt, pluginbus::EnvelopeErrorPayload{"INTERNAL", "full", false, std::nullopt}};
  };
  serveAndWaitHello();
  auto got = host_->call("lifecycle.load", base::Json::object());
  // The text grows at each layer. The host refuses with "INTERNAL: full", the SDK puts "register
  // tools: " in front, and the failed load goes back under the code INTERNAL, which adds the first
  // part.
  EXPECT_EQ(got.error.text(), "INTERNAL: register tools: INTERNAL: full");
  // Names are recorded after the host has accepted them, so a refused registration leaves nothing
  // to unregister later.
  EXPECT_TRUE(sdk_->registeredToolNames().empty());
}

TEST_F(SDKTest, RequestTable) {
  // Returns a result and an error together. The result's own text is kept over the error's, and
  // the answer says success is false although the handler set it to true.
  ASSERT_FALSE(plugin_->AddTool(toolDef("fail_with_text"), [](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    ToolResult r;
    r.Success = true;
    r.Error = "own text";
    return {r, base::Error::make("ignored")};
  }));
  // With an error and no result, the error text becomes the text of a failed result.
  ASSERT_FALSE(plugin_->AddTool(toolDef("fail_plain"), [](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    return {std::nullopt, base::Error::make("it broke")};
  }));
  // With neither a result nor an error, the SDK supplies "nil tool result" so that the host still
  // gets a failed result.
  ASSERT_FALSE(plugin_->AddTool(toolDef("nothing"), [](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    return {};
  }));
  // Success is false by default, and a result without an error passes through as it is. Its empty
  // error text is left out of the JSON.
  ASSERT_FALSE(plugin_->AddTool(toolDef("soft_fail"), [](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    ToolResult r;
    r.Output = "partial";
    return {r, {}};
  }));
  // The handler sets a reason but no decision, and the answer still reads "allow". Copying the
  // event name into the reason shows that the event was decoded and passed on.
  ASSERT_FALSE(plugin_->AddHook(hookDef("quiet", "tool.post_execute", "x"),
                                [](const base::ContextPtr&, const HookEvent& e) -> HookOutcome {
                                  HookDecision d;
                                  d.Reason = e.Name;
                                  return {d, {}};
                                }));
  // An error from a hook handler replaces its decision: the host receives an ERROR, not a "deny".
  // Tools differ, because their errors come back inside an ordinary RESPONSE.
  ASSERT_FALSE(plugin_->AddHook(hookDef("broken", "tool.post_execute", "x"),
                                [](const base::ContextPtr&, const HookEvent&) -> HookOutcome {
                                  HookDecision d;
                                  d.Decision = "deny";
                                  return {d, base::Error::make("hook failed")};
                                }));
  serveAndWaitHello();

  struct Case {
    std::string method;
    base::Json params;
    std::string wantResult;  // compact JSON of the RESPONSE result, or
    std::string wantError;   // the ERROR message
  };
  // Null parameters are read as an empty object, so tool.execute without any looks for a tool
  // named "" and reports it as unknown. Parameters of the wrong type give an ERROR, as do unknown
  // hooks and methods. An unknown or failing tool gives a RESPONSE with success set to false.
  const std::vector<Case> cases = {
      {"system.ping", nullptr, "", "unknown subject: system.ping"},
      {"lifecycle.config.get", nullptr, R"({"config":{}})", ""},
      {"tool.execute", nullptr, R"({"error":"unknown tool: ","success":false})", ""},
      {"tool.execute", base::Json::object({{"name", "echo"}, {"args", base::Json::object({{"n", 2}})}}),
       R"({"data":{"n":2},"success":true})", ""},
      {"tool.execute", base::Json::object({{"name", "fail_with_text"}}), R"({"error":"own text","success":false})", ""},
      {"tool.execute", base::Json::object({{"name", "fail_plain"}}), R"({"error":"it broke","success":false})", ""},
      {"tool.execute", base::Json::object({{"name", "nothing"}}), R"({"error":"nil tool result","success":false})", ""},
      {"tool.execute", base::Json::object({{"name", "soft_fail"}}), R"({"output":"partial","success":false})", ""},
      {"tool.execute", base::Json::object({{"name", 5}}), "",
       "json: cannot unmarshal number into field \"name\" of type string"},
      {"tool.execute", base::Json::array(), "", "json: cannot unmarshal array into value of type struct { Name string; Args map[string]any }"},
      {"hook.execute", base::Json::object({{"id", "quiet"}, {"event", base::Json::object({{"name", "edit"}})}}),
       R"({"decision":"allow","reason":"edit"})", ""},
      {"hook.execute", base::Json::object({{"id", "broken"}}), "", "hook failed"},
      {"hook.execute", base::Json::object({{"id", "nope"}}), "", "unknown hook: nope"},
      {"hook.execute", base::Json::object({{"id", "quiet"}, {"event", base::Json::object({{"time", "yesterday"}})}}), "",
       R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
      {"transmission.send", nullptr, "", "plugin does not implement PT send"},
  };
  // All rows share one connection, so this also shows that an ERROR answer does not end the
  // session: the rows after it are still served.
  for (const auto& c : cases) {
    auto got = host_->call(c.method, c.params);
    // The reply envelope is there for ERROR answers too, which lets the second branch look inside
    // it.
    ASSERT_TRUE(got.value) << c.method;
    if (c.wantError.empty()) {
      EXPECT_FALSE(got.error) << c.method << " " << c.params << ": " << got.error.text();
      ASSERT_TRUE(got.value->Result);
      EXPECT_EQ(*base::encodeJson(*got.value->Result), c.wantResult) << c.method << " " << c.params;
    } else {
      EXPECT_EQ(got.value->Kind, "ERROR");
      ASSERT_TRUE(got.value->Error);
      // Whatever went wrong, from a bad parameter to a failing hook, the code is the same and the
      // error is marked as not retryable.
      EXPECT_EQ(got.value->Error->Code, "INTERNAL");
      EXPECT_FALSE(got.value->Error->Retryable);
      EXPECT_EQ(got.value->Error->Message, c.wantError) << c.method << " " << c.params;
      EXPECT_TRUE(got.value->ReplyTo.empty());
      EXPECT_EQ(got.value->Meta, pluginbus::Meta{});
    }
  }
}

TEST_F(SDKTest, HostCancelEndsToolContextAndTheResultIsStillSent) {
  // Set from inside the handler, so the cancel is sent when the tool is known to be running and
  // not before it has started.
  std::promise<void> started;
  ASSERT_FALSE(plugin_->AddTool(toolDef("wait"), [&](const base::ContextPtr& ctx, const base::Json&) -> ToolOutcome {
    started.set_value();
    ctx->wait();
    ToolResult r;
    r.Output = ctx->err().text();
    return {r, {}};
  }));
  serveAndWaitHello();
  // The request id is created inside the host's call and is not returned until the call is over.
  // Watching outgoing envelopes is how the test learns it in time. The filter matters because a
  // promise can be set just once.
  std::promise<std::string> requestID;
  host_->conn().SetEnvelopeObserver([&](pluginbus::EnvelopeDirection dir, const pluginbus::Envelope& env) {
    if (dir == pluginbus::directionOut && env.Method == "tool.execute") requestID.set_value(env.ID);
  });
  // The call blocks until the tool answers, so it runs on another thread while this one sends the
  // cancel.
  auto call = std::async(std::launch::async, [&] {
    return host_->call("tool.execute", base::Json::object({{"name", "wait"}}), 0ns);
  });
  std::string id = requestID.get_future().get();
  started.get_future().wait();
  pluginbus::Envelope cancel;
  cancel.JSONRPC = "2.0";
  cancel.Kind = "CANCEL";
  // The cancel names the request it is aimed at in both id fields.
  cancel.ID = id;
  cancel.ReplyTo = id;
  ASSERT_FALSE(host_->send(cancel));
  auto got = call.get();
  ASSERT_FALSE(got.error) << got.error.text();
  // Cancelling ends the handler's context but not the exchange. The handler wakes, returns the
  // context's error as output, and that result is sent as usual. Success is false because the
  // handler did not set it.
  EXPECT_EQ(*base::encodeJson(*got.value->Result), R"({"output":"context canceled","success":false})");
}

TEST_F(SDKTest, UnloadIsAnsweredFirstThenShutsDownOnce) {
  ASSERT_FALSE(plugin_->AddHook(hookDef("h1", "tool.post_execute", "edit_file"),
                                [](const base::ContextPtr&, const HookEvent&) -> HookOutcome { return {}; }));
  // This has to be chosen before serving starts, and it decides what happens after the unload, as
  // checked at the end of the test.
  stdioLike_ = true;
  serveAndWaitHello();
  callOK("lifecycle.load", base::Json::object());
  auto unload = callOK("lifecycle.unload", nullptr);
  EXPECT_EQ(*base::encodeJson(*unload.Result), "{}");
  // The unregister requests are separate from the unload answer and may come after it, so the test
  // waits for them.
  ASSERT_TRUE(host_->waitFor("tool.unregister", 1));
  ASSERT_TRUE(host_->waitFor("hook.unregister", 1));
  EXPECT_EQ(*base::encodeJson(*host_->received("hook.unregister")[0].Params), R"({"ids":["h1"]})");
  EXPECT_EQ(*base::encodeJson(*host_->received("tool.unregister")[0].Params), R"({"names":["echo"]})");
  // The plugin's own unload sends nothing to the host, so its counter is polled for about two
  // seconds at most.
  for (int i = 0; i < 2000 && plugin_->unloads.load() == 0; i++) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(plugin_->unloads.load(), 1);
  // Unregistration came before unload: hooks first, then tools.
  auto all = host_->received();
  // Makes sure the list is long enough for the two lookups counted back from its end.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[all.size() - 2].Method, "hook.unregister");
  EXPECT_EQ(all[all.size() - 1].Method, "tool.unregister");

  // A stream that stays open (the standard streams) keeps serving after an
  // unload until the host closes it.
  EXPECT_EQ(serving_.wait_for(20ms), std::future_status::timeout);
  host_->close();
  EXPECT_FALSE(serving_.get());
  // The end of serving would normally unload the plugin, but the host's request has already done
  // so. The count stays at 1.
  EXPECT_EQ(plugin_->unloads.load(), 1);
}

TEST_F(SDKTest, OuterContextEndingStopsServing) {
  serveAndWaitHello();
  // Cancelling the context handed to Serve is a regular way to stop: no error is returned, and the
  // plugin is unloaded although the host asked for neither a load nor an unload.
  outer_.cancel();
  EXPECT_FALSE(serving_.get());
  EXPECT_EQ(plugin_->unloads.load(), 1);
}

TEST_F(SDKTest, ConfigUpdateWithoutConfigurableReloadsAndReregisters) {
  serveAndWaitHello();
  callOK("lifecycle.load", base::Json::object());
  // This plugin has no update method of its own, so the SDK loads it again with the new
  // configuration and registers afresh. Starting from one load, that makes two loads, two
  // tool.register requests and one tool.unregister between them.
  auto update = callOK("lifecycle.config.update", base::Json::object({{"new_config", base::Json::object({{"x", true}})}}));
  EXPECT_EQ(*base::encodeJson(*update.Result), R"({"accepted":true})");
  EXPECT_EQ(plugin_->loads.load(), 2);
  EXPECT_EQ(plugin_->Config(), base::Json::object({{"x", true}}));
  EXPECT_EQ(host_->received("tool.unregister").size(), 1u);
  EXPECT_EQ(host_->received("tool.register").size(), 2u);
  // Reading the configuration back shows that the SDK's copy was updated together with the
  // plugin's.
  auto get = callOK("lifecycle.config.get", nullptr);
  EXPECT_EQ(*base::encodeJson(*get.Result), R"({"config":{"x":true}})");
}

TEST_F(SDKTest, ConfigurablePluginGetsUpdateInsteadOfLoad) {
  // Adding the Configurable interface is the one difference from the plugin of the previous test
  // that matters here, and it changes how an update is handled.
  struct ConfigurablePlugin : CountingPlugin, Configurable {
    base::Error OnConfigUpdate(const base::ContextPtr&, const base::Json& config) override {
      // The update is recorded before it is judged, so a rejected one is counted as well.
      updates.push_back(config);
      return config.contains("bad") ? base::Error::make("bad config") : base::Error();
    }
    std::vector<base::Json> updates;
  };
  auto plugin = std::make_shared<ConfigurablePlugin>();
  // Replaces the fixture's SDK before serving begins, so that the session uses this plugin.
  sdk_ = SDK::New(plugin);
  serveAndWaitHello();
  callOK("lifecycle.config.update", base::Json::object({{"new_config", base::Json::object({{"y", 1}})}}));
  auto bad = host_->call("lifecycle.config.update", base::Json::object({{"new_config", base::Json::object({{"bad", 1}})}}));
  EXPECT_EQ(bad.error.text(), "INTERNAL: bad config");
  // Neither the accepted nor the rejected update falls back to loading the plugin.
  EXPECT_EQ(plugin->loads.load(), 0);
  ASSERT_EQ(plugin->updates.size(), 2u);
}

TEST_F(SDKTest, EventsReachTheirSubscriber) {
  std::promise<RuntimeEvent> delivered;
  // The handler is registered under the id that the good event carries below, and that id selects
  // it.
  sdk_->setEventHandler("sub-1", [&](const base::ContextPtr&, const RuntimeEvent& e) { delivered.set_value(e); });
  std::vector<std::string> logs;
  std::mutex logMu;
  auto previous = base::setLogSink([&](std::string_view line) {
    std::lock_guard lock(logMu);
    logs.emplace_back(line);
  });
  serveAndWaitHello();
  pluginbus::Envelope bad;
  bad.JSONRPC = "2.0";
  bad.Kind = "EVENT";
  bad.Method = "event.deliver";
  // A number cannot be decoded as a subscription id. Events get no answer, so the log is where the
  // failure becomes visible.
  bad.Params = base::Json::object({{"subscription_id", 7}});
  ASSERT_FALSE(host_->send(bad));
  // Sent second on the same connection, so its delivery shows that the bad event was dropped
  // without ending the session. The test also counts on the bad event's record being written by
  // then.
  pluginbus::Envelope good = bad;
  good.Params = base::Json::object({{"subscription_id", "sub-1"}, {"event", base::Json::object({{"type", "x.y"}})}});
  ASSERT_FALSE(host_->send(good));
  auto future = delivered.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get().Type, "x.y");
  base::setLogSink(previous);
  std::lock_guard lock(logMu);
  // One record in total: the bad event is logged once and the good one leaves no trace.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("msg=pluginsdk.event_decode_failed"), std::string::npos) << logs[0];
}

TEST_F(SDKTest, HostCallsWithoutConnectionFailAtOnce) {
  // Nothing has been served, so there is no connection. The call fails right away instead of
  // waiting for one.
  EXPECT_EQ(sdk_->EmitPerception(base::background(), base::Json::object()).text(), "pluginbus: connection closed");
  // An empty hook list is still sent to the host, so this fails where the empty lists below
  // succeed. The error also gains a prefix, which EmitPerception's does not.
  EXPECT_EQ(sdk_->UnregisterHooks(base::background(), {}).text(), "unregister hooks: pluginbus: connection closed");
  // Empty lists need no host for these three.
  EXPECT_FALSE(sdk_->RegisterTools(base::background(), {}));
  EXPECT_FALSE(sdk_->RegisterHooks(base::background(), {}));
  EXPECT_FALSE(sdk_->UnregisterTools(base::background(), {}));
}

TEST_F(SDKTest, PerceptionCallsCarryTheirParams) {
  serveAndWaitHello();
  EXPECT_FALSE(sdk_->EmitPerception(base::background(), base::Json::object({{"text", "hi"}})));
  EXPECT_FALSE(sdk_->RoutePerception(base::background(), base::Json::object({{"text", "hi"}}), "chain-9"));
  // The message is wrapped under its own key, which leaves room beside it for the target chain
  // that routing adds.
  EXPECT_EQ(*base::encodeJson(*host_->received("perception.emit").at(0).Params), R"({"message":{"text":"hi"}})");
  EXPECT_EQ(*base::encodeJson(*host_->received("perception.route").at(0).Params),
            R"({"message":{"text":"hi"},"target_chain_id":"chain-9"})");
}

// A messaging-platform plug-in: sends through its platform and turns what
// arrives into perceptions until it is stopped.
class FakePlatformPlugin : public BasePlugin, public PTPlugin {
 public:
  FakePlatformPlugin() { ID = "pt-plugin"; }
  std::string PlatformName() const override { return "fakechat"; }
  SendOutcome SendMessage(const base::ContextPtr&, const TransmissionTarget& target, const UnifiedMessage& message) override {
    // The platform name picks the outcome: "down" gives an error and "silent" gives neither result
    // nor error. Anything else succeeds with an id made from the platform and the number of parts,
    // so "chat" with one part gives "chat:1".
    if (target.Platform == "down") return {std::nullopt, base::Error::make("platform down")};
    if (target.Platform == "silent") return {};
    SendResult r;
    r.Success = true;
    r.PlatformMessageID = target.Platform + ":" + std::to_string(message.Parts.size());
    return {r, {}};
  }
  // Emits once and then blocks until its context ends. The load must not wait for it, or its
  // answer would not come while the session is running.
  base::Error StartPerception(const base::ContextPtr& ctx, EmitFunc emit) override {
    emit(base::Json::object({{"text", "hello from fakechat"}}));
    ctx->wait();
    return base::Error::make("stopped");
  }
  base::Error StopPerception(const base::ContextPtr&) override {
    stops++;
    return {};
  }
  // Atomic because the SDK may call the stop from a different thread than the one on which the
  // test reads the count.
  std::atomic<int> stops{0};
};

TEST_F(SDKTest, PlatformPluginSendsAndEmitsPerceptions) {
  auto plugin = std::make_shared<FakePlatformPlugin>();
  sdk_ = SDK::New(plugin);
  serveAndWaitHello();
  auto load = callOK("lifecycle.load", base::Json::object());
  // With neither the tool nor the hook interface, the load answer has no such lists and holds the
  // platform name alone.
  EXPECT_EQ(*base::encodeJson(*load.Result), R"({"platform_name":"fakechat"})");
  // The perception is emitted independently of the load answer, so it may arrive later.
  ASSERT_TRUE(host_->waitFor("perception.emit", 1));
  EXPECT_EQ(*base::encodeJson(*host_->received("perception.emit")[0].Params), R"({"message":{"text":"hello from fakechat"}})");

  struct Case {
    std::string platform;
    std::string want;
  };
  for (const Case& c : {Case{"chat", R"({"platform_message_id":"chat:1","success":true})"},
                        Case{"down", R"({"error":"platform down","success":false})"},
                        Case{"silent", R"({"error":"nil send result","success":false})"}}) {
    // All three outcomes are RESPONSE answers. A send error or a missing result turns into success
    // false with a text, much as it does for tools.
    auto got = callOK("transmission.send",
                      base::Json::object({{"target", base::Json::object({{"platform", c.platform}})},
                                          {"message", base::Json::object({{"parts", base::Json::array({base::Json::object({{"type", "text"}})})}})}}));
    EXPECT_EQ(*base::encodeJson(*got.Result), c.want) << c.platform;
  }
  // Calling an interface the plugin lacks is an ERROR, unlike an unknown tool name on a plugin
  // that does have tools.
  auto tool = host_->call("tool.execute", base::Json::object({{"name", "x"}}));
  EXPECT_EQ(tool.error.text(), "INTERNAL: plugin does not implement tools");
  auto hook = host_->call("hook.execute", base::Json::object({{"id", "x"}}));
  EXPECT_EQ(hook.error.text(), "INTERNAL: plugin does not implement hooks");

  host_->close();
  // StartPerception returns the error "stopped" when its context ends, yet that does not become
  // the result of serving.
  EXPECT_FALSE(serving_.get());
  // The host closed the stream without an unload, so the stop comes from the end of serving, and
  // it comes once.
  EXPECT_EQ(plugin->stops.load(), 1);
}

}  // namespace
}  // namespace pluginsdk
