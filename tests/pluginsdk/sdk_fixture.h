// The SDK served on a task against a scripted host over a socket pair, as
// the SDK's suites use it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "pluginsdk/sdk.h"
#include "pluginsdk/tool_plugin_base.h"
#include "support/fake_host.h"

namespace pluginsdk::sdktest {

using testsupport::FakeHost;

inline ToolDef toolDef(std::string name) {
  ToolDef d;
  d.Name = std::move(name);
  return d;
}

// A registry with counters around load and unload, and a few tools.
class CountingPlugin : public ToolPluginBase {
 public:
  CountingPlugin() : ToolPluginBase("test-plugin") {}

  base::Error OnLoad(const base::ContextPtr& ctx, const base::Json& config) override {
    loads++;
    return ToolPluginBase::OnLoad(ctx, config);
  }
  base::Error OnUnload(const base::ContextPtr& ctx) override {
    unloads++;
    return ToolPluginBase::OnUnload(ctx);
  }

  std::atomic<int> loads{0};
  std::atomic<int> unloads{0};
};

// Like the standard streams: close leaves the stream open.
class NonClosingStream final : public pluginbus::ByteStream {
 public:
  explicit NonClosingStream(std::shared_ptr<pluginbus::ByteStream> inner) : inner_(std::move(inner)) {}
  base::Result<size_t> read(char* buf, size_t len) override { return inner_->read(buf, len); }
  base::Error write(const char* buf, size_t len) override { return inner_->write(buf, len); }
  base::Error close() override { return {}; }
  void interruptRead() override { inner_->interruptRead(); }

 private:
  std::shared_ptr<pluginbus::ByteStream> inner_;
};

// Serves a plug-in on a thread against a FakeHost.
class SDKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VEXLIN_PLUGIN_CAPS");
    plugin_ = std::make_shared<CountingPlugin>();
    ASSERT_FALSE(plugin_->AddTool(toolDef("echo"),
                                  [](const base::ContextPtr&, const base::Json& args) -> ToolOutcome {
                                    ToolResult r;
                                    r.Success = true;
                                    r.Data = args;
                                    return {r, {}};
                                  }));
    sdk_ = SDK::New(plugin_);
  }

  void TearDown() override {
    if (host_) host_->close();
    if (serving_.valid()) serving_.wait();
    host_.reset();
  }

  void serve() {
    std::shared_ptr<pluginbus::ByteStream> pluginEnd;
    host_ = std::make_unique<FakeHost>(pluginEnd);
    if (stdioLike_) pluginEnd = std::make_shared<NonClosingStream>(pluginEnd);
    for (auto& [method, responder] : pendingResponders_) host_->respond(method, responder);
    serving_ = std::async(std::launch::async, [this, pluginEnd] { return sdk_->ServeRW(outer_.ctx, pluginEnd); });
  }

  void serveAndWaitHello() {
    serve();
    ASSERT_TRUE(host_->waitFor("system.hello", 1));
    // The hello answer is in flight; wait until it has been taken in.
    for (int i = 0; i < 2000 && sdk_->CapsGranted().empty(); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  pluginbus::Envelope callOK(const std::string& method, const base::Json& params) {
    auto got = host_->call(method, params);
    EXPECT_FALSE(got.error) << method << ": " << got.error.text();
    return got.value ? *got.value : pluginbus::Envelope{};
  }

  std::shared_ptr<CountingPlugin> plugin_;
  std::shared_ptr<SDK> sdk_;
  std::unique_ptr<FakeHost> host_;
  std::map<std::string, FakeHost::Responder> pendingResponders_;
  bool stdioLike_ = false;
  base::CancelableContext outer_ = base::withCancel(base::background());
  std::future<base::Error> serving_;
};

}  // namespace pluginsdk::sdktest
