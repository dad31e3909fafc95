// Application binding: capabilities, hot hook registration and perceptions,
// bound and unbound, against a scripted host.
#include "applicationsdk/application.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_host.h"

namespace applicationsdk {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeHost;

// The strings are kept exactly as given, so tests can pass padded ids and short type names to see
// where they are normalised.
pluginsdk::HookDefinition hookDef(std::string id, std::string type, std::string toolName, bool async = false) {
  pluginsdk::HookDefinition d;
  d.ID = std::move(id);
  d.Type = std::move(type);
  d.ToolName = std::move(toolName);
  d.Async = async;
  return d;
}

pluginsdk::HookOutcome allow(const base::ContextPtr&, const pluginsdk::HookEvent&) { return {}; }

TEST(ApplicationTest, CapabilitiesAreBaseThenExtrasWithoutRepeats) {
  // "system.log" is already among the eight base capabilities and the empty name is dropped, so of
  // the three extras only "llm.complete" is appended.
  EXPECT_EQ(applicationCapabilities({"system.log", "", "llm.complete"}),
            (std::vector<std::string>{"tool.register", "tool.unregister", "hook.register", "hook.unregister",
                                      "perception.emit", "perception.route", "system.log", "system.ping",
                                      "llm.complete"}));
  EXPECT_EQ(applicationCapabilities({}), baseCapabilities());
}

TEST(ApplicationTest, UnboundApplicationKeepsHookLocallyAndSaysHowToBind) {
  auto app = std::make_shared<Application>("app");
  const std::string notBound = "application SDK is not bound; use applicationsdk.NewSDK or ServeStdio";
  // Registration reports the missing binding but still files the hook locally, with its type
  // normalised, as the next checks show.
  EXPECT_EQ(app->RegisterHook(base::background(), hookDef("h", " post_execute ", "edit_file"), allow).text(), notBound);
  ASSERT_EQ(app->GetHooks().size(), 1u);
  EXPECT_EQ(app->GetHooks()[0].Type, "tool.post_execute");
  // Unregistering without a binding fails before the local removal, so the hook count stays at
  // one.
  EXPECT_EQ(app->UnregisterHook(base::background(), "h").text(), notBound);
  EXPECT_EQ(app->GetHooks().size(), 1u);
  EXPECT_EQ(app->EmitPerception(base::background(), base::Json::object()).text(), notBound);
  EXPECT_EQ(app->RoutePerception(base::background(), base::Json::object(), "c").text(), notBound);
}

TEST(ApplicationTest, InvalidHookIsRefusedBeforeAnythingIsSent) {
  auto app = std::make_shared<Application>("app");
  auto sdk = NewSDK(app);
  // The SDK is bound but not serving. Getting the registry's message rather than a connection
  // error shows that the local check runs first.
  base::Error err = app->RegisterHook(base::background(), hookDef("pre", "tool.pre_execute", "x", true), allow);
  EXPECT_EQ(err.text(), "hook \"pre\": tool.pre_execute must be synchronous");
  EXPECT_TRUE(app->GetHooks().empty());
}

// An application served against the scripted host.
class BoundApplicationTest : public ::testing::Test {
 protected:
  // ServeRW returns only when serving ends, so it runs on a thread of its own. The wanted
  // capabilities are set before that thread starts, ahead of the handshake.
  void SetUp() override {
    app_ = std::make_shared<Application>("app");
    sdk_ = NewSDK(app_);
    sdk_->SetCapsWanted(applicationCapabilities({}));
    std::shared_ptr<pluginbus::ByteStream> pluginEnd;
    host_ = std::make_unique<FakeHost>(pluginEnd);
    serving_ = std::async(std::launch::async, [this, pluginEnd] { return sdk_->ServeRW(base::background(), pluginEnd); });
    ASSERT_TRUE(host_->waitFor("system.hello", 1));
    // The host having received the hello does not mean that the plug-in has handled the answer.
    // This polls for the granted capabilities, at least two seconds in all, and goes on without
    // failing if none appear.
    for (int i = 0; i < 2000 && sdk_->CapsGranted().empty(); i++) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    // Closing the host's end is what lets ServeRW return, so it must come before get(), which
    // blocks until then. A false error means that serving ended normally.
    host_->close();
    EXPECT_FALSE(serving_.get());
  }

  std::shared_ptr<Application> app_;
  std::shared_ptr<pluginsdk::SDK> sdk_;
  std::unique_ptr<FakeHost> host_;
  std::future<base::Error> serving_;
};

TEST_F(BoundApplicationTest, HotHookIsSentAsGivenAndUnregisteredAtShutdown) {
  ASSERT_FALSE(app_->RegisterHook(base::background(), hookDef(" h1 ", "post_execute", "edit_file"), allow));
  auto reg = host_->received("hook.register").at(0);
  // The host sees the definition as passed, not the registry's trimmed copy.
  EXPECT_EQ(*base::encodeJson(*reg.Params),
            R"({"hooks":[{"id":" h1 ","tool_name":"edit_file","type":"post_execute"}]})");
  EXPECT_EQ(app_->GetHooks().at(0).ID, "h1");
  // The SDK remembers the id as it was sent to the host, padding included, while the application's
  // registry holds the trimmed "h1". The unregister call at shutdown must use the spelling the
  // host knows.
  EXPECT_EQ(sdk_->registeredHookIDs(), std::vector<std::string>{" h1 "});

  sdk_->shutdown(base::background());
  auto unreg = host_->received("hook.unregister").at(0);
  EXPECT_EQ(*base::encodeJson(*unreg.Params), R"({"ids":[" h1 "]})");
}

TEST_F(BoundApplicationTest, FailedHostCallsLeaveLocalState) {
  // Each scripted answer has no result, only an error payload. Code and message end up behind the
  // name of the operation, as in "register hooks: INTERNAL: nope".
  host_->respond("hook.register", [](const pluginbus::Envelope&) {
    return FakeHost::Answer{std::nullopt, pluginbus::EnvelopeErrorPayload{"INTERNAL", "nope", false, std::nullopt}};
  });
  host_->respond("hook.unregister", [](const pluginbus::Envelope&) {
    return FakeHost::Answer{std::nullopt, pluginbus::EnvelopeErrorPayload{"INTERNAL", "busy", false, std::nullopt}};
  });
  EXPECT_EQ(app_->RegisterHook(base::background(), hookDef("h", "tool.failure", "x"), allow).text(),
            "register hooks: INTERNAL: nope");
  EXPECT_EQ(app_->GetHooks().size(), 1u);
  EXPECT_EQ(app_->UnregisterHook(base::background(), "h").text(), "unregister hooks: INTERNAL: busy");
  // The local hook goes only after the host has agreed, so a refused unregistration leaves it in
  // place.
  EXPECT_EQ(app_->GetHooks().size(), 1u);
}

TEST_F(BoundApplicationTest, UnregisterRemovesLocallyAfterTheHost) {
  ASSERT_FALSE(app_->RegisterHook(base::background(), hookDef("h", "tool.post_execute", "x"), allow));
  ASSERT_FALSE(app_->UnregisterHook(base::background(), "h"));
  EXPECT_TRUE(app_->GetHooks().empty());
  // Success clears both records: the application's registry and the SDK's list of ids to
  // unregister at shutdown.
  EXPECT_TRUE(sdk_->registeredHookIDs().empty());
}

TEST_F(BoundApplicationTest, PerceptionsGoToTheHost) {
  ASSERT_FALSE(app_->EmitPerception(base::background(), base::Json::object({{"a", 1}})));
  ASSERT_FALSE(app_->RoutePerception(base::background(), base::Json::object({{"a", 1}}), "chain"));
  EXPECT_EQ(host_->received("perception.emit").size(), 1u);
  EXPECT_EQ(host_->received("perception.route").at(0).Params->at("target_chain_id"), "chain");
  // Once serving has ended with the stream, calls fail at once.
  host_->close();
  // Waiting for the end of serving makes the next call's error certain. wait_for leaves the future
  // intact, which matters because TearDown still calls get() on it, and a future can be read only
  // once. TearDown also closes the host a second time.
  ASSERT_EQ(serving_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(app_->EmitPerception(base::background(), base::Json::object()).text(), "pluginbus: connection closed");
}

}  // namespace
}  // namespace applicationsdk
