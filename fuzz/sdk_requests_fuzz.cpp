// Serves a small plug-in and sends it whatever the fuzzer makes of the host's
// side of the conversation: each input line becomes one frame body. Whatever
// arrives, the plug-in must answer or ignore it and shut down cleanly, with
// no crash, hang or leaked task.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "base/json.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/frame.h"
#include "pluginsdk/sdk.h"
#include "pluginsdk/tool_plugin_base.h"

namespace {

std::shared_ptr<pluginsdk::ToolPluginBase> makePlugin() {
  auto plugin = pluginsdk::NewToolPlugin("fuzz-plugin");
  pluginsdk::ToolDef echo;
  echo.Name = "echo";
  plugin->AddTool(echo, [](const base::ContextPtr&, const base::Json& args) -> pluginsdk::ToolOutcome {
    pluginsdk::ToolResult r;
    r.Success = true;
    r.Data = args;
    return {r, {}};
  }).ignore();
  pluginsdk::HookDefinition hook;
  hook.ID = "h";
  hook.Type = "tool.post_execute";
  hook.ToolName = "edit_file";
  plugin->AddHook(hook, [](const base::ContextPtr&, const pluginsdk::HookEvent&) -> pluginsdk::HookOutcome {
    return {};
  }).ignore();
  return plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pair = pluginbus::socketPairStreams();
  if (!pair.ok()) return 0;
  std::shared_ptr<pluginbus::ByteStream> pluginEnd(std::move(pair->first));
  std::shared_ptr<pluginbus::FdStream> hostEnd(std::move(pair->second));
  pluginbus::FrameWriter writer(*hostEnd);

  // The host answers every request of the plug-in with an empty result (the
  // hello with no grant), so serving gets past the handshake.
  std::thread host([&] {
    pluginbus::FrameReader reader(*hostEnd);
    for (;;) {
      auto env = reader.ReadEnvelope();
      if (!env.ok()) return;
      if (env->Kind != "REQUEST") continue;
      pluginbus::Envelope answer;
      answer.JSONRPC = "2.0";
      answer.ID = env->ID;
      answer.Kind = "RESPONSE";
      answer.Result = base::Json::object();
      writer.WriteEnvelope(answer).ignore();
    }
  });

  auto sdk = pluginsdk::SDK::New(makePlugin());
  sdk->SetCapsWanted({"tool.register"});
  std::thread serving([&] { sdk->ServeRW(base::background(), pluginEnd).ignore(); });

  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view body = input.substr(0, end);
    if (!body.empty() && body.size() <= pluginbus::maxFrameBytes) writer.WriteBody(body).ignore();
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  // Ending the host's side ends serving; the plug-in shuts down once.
  hostEnd->close().ignore();
  serving.join();
  host.join();
  return 0;
}
