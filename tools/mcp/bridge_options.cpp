// Command-line parsing for developer-tools-mcp (CLI11); the small text
// forms (JSON objects, durations) are read as vexlin-host reads them.
#include "mcp/bridge_options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "base/paths.h"
#include "host/options.h"
#include "mcp/output_budget.h"

namespace mcp {
namespace {

constexpr std::string_view helpFooter = R"(
Standard input and output carry the Model Context Protocol (newline-delimited
JSON-RPC 2.0); logs go to standard error (VEXLIN_LOG_LEVEL=debug for more).
The plug-in runs in a process group of its own; when standard input closes
it is unloaded, its input is closed, and after --exit-timeout its group is
killed.

Exit status: 0 after standard input closed, 1 when the plug-in could not be
started or loaded or ended on its own, 2 for bad options, 130 after a signal.)";

}  // namespace

std::string pluginBesideSelf() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "developer-tools";
  return (self.parent_path() / "developer-tools").string();
}

base::Json bridgeLoadConfig(const BridgeOptions& options) {
  host::HostOptions hostOptions;
  hostOptions.workspace = options.workspace;
  hostOptions.dataDir = options.dataDir;
  hostOptions.settings = options.settings;
  hostOptions.rawConfig = options.config;
  return host::buildLoadConfig(hostOptions);
}

BridgeCommandLine parseBridgeCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "A Model Context Protocol server on standard input and output that starts the developer-tools plug-in as "
      "its child, loads it with the workspace and offers its tools to any MCP client.",
      "developer-tools-mcp"};
  app.set_version_flag("--version", fmt::format("developer-tools-mcp {}", bridgeVersion));
  app.footer(std::string(helpFooter));

  BridgeOptions opts;
  std::string settingsText;
  std::string configText;
  std::string exitTimeoutText = "3s";
  struct TextOption {
    const char* name;
    std::string& target;
    const char* help;
  };
  for (const TextOption& option : {
           TextOption{"--workspace", opts.workspace,
                      "Project root, sent as \"workspace_root\" (default: the working directory)"},
           TextOption{"--data-dir", opts.dataDir, "Private data directory, sent as \"data_dir\""},
           TextOption{"--settings", settingsText, "JSON object of settings, merged into the load configuration"},
           TextOption{"--config", configText, "JSON object merged into the load configuration last (wins over all)"},
           TextOption{"--plugin", opts.plugin, "The plug-in executable (default: developer-tools beside this program)"},
       }) {
    app.add_option(option.name, option.target, option.help);
  }
  app.add_option("--max-output-bytes", opts.maxOutputBytes,
                 "Longest text content of a tool result; longer text keeps its head and tail (default 65536)");
  app.add_option("--exit-timeout", exitTimeoutText, "How long the plug-in may take to exit (default 3s)")
      ->type_name("DURATION");
  app.add_flag("-v,--verbose", opts.verbose, "Trace every plug-in bus envelope on standard error");

  BridgeCommandLine out;
  auto fail = [&out](const std::string& message) {
    std::fprintf(stderr, "developer-tools-mcp: %s\n", message.c_str());
    out.exitCode = usageExitCode;
    return out;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end parsing with success and print on standard output.
    if (e.get_exit_code() != 0) return fail(fmt::format("{} (see --help)", e.what()));
    out.exitCode = app.exit(e);
    return out;
  }

  if (!settingsText.empty()) {
    auto parsed = host::parseObjectOption("--settings", settingsText);
    if (!parsed.ok()) return fail(parsed.error().text());
    opts.settings = std::move(*parsed);
  }
  if (!configText.empty()) {
    auto parsed = host::parseObjectOption("--config", configText);
    if (!parsed.ok()) return fail(parsed.error().text());
    opts.config = std::move(*parsed);
  }
  auto exitTimeout = host::parseDurationText(exitTimeoutText);
  if (!exitTimeout.ok()) return fail("--exit-timeout: " + exitTimeout.error().text());
  opts.exitTimeout = *exitTimeout;
  if (opts.maxOutputBytes < minOutputBudget) {
    return fail(fmt::format("--max-output-bytes: must be at least {}", minOutputBudget));
  }
  if (opts.workspace.empty()) opts.workspace = ".";
  for (std::string* path : {&opts.workspace, &opts.dataDir}) {
    if (path->empty()) continue;
    auto abs = base::absPath(*path);
    if (!abs.ok()) {
      return fail(fmt::format("{}: {}", path == &opts.workspace ? "--workspace" : "--data-dir", abs.error().text()));
    }
    *path = std::move(*abs);
  }
  if (opts.plugin.empty()) opts.plugin = pluginBesideSelf();
  out.options = std::move(opts);
  return out;
}

}  // namespace mcp
