// The command line of developer-tools-mcp: which plug-in to start, the load
// configuration to give it (as vexlin-host builds it), and how the bridge
// shapes its answers. Parsing never exits the process; it says what to do.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace mcp {

inline constexpr std::string_view bridgeVersion = "0.1.0";

struct BridgeOptions {
  std::string plugin;     // the plug-in executable; empty: developer-tools beside this program
  std::string workspace;  // "workspace_root", absolute; the working directory by default
  std::string dataDir;    // "data_dir", absolute; empty: the plug-in's default
  base::Json settings = base::Json::object();
  base::Json config = base::Json::object();
  size_t maxOutputBytes = 64 * 1024;
  std::chrono::nanoseconds exitTimeout = std::chrono::seconds(3);
  bool verbose = false;
};

// Run with `options`, or stop at once with `exitCode` (after --help or
// --version, or a bad option already reported on standard error).
struct BridgeCommandLine {
  std::optional<BridgeOptions> options;
  int exitCode = 0;
};

inline constexpr int usageExitCode = 2;

BridgeCommandLine parseBridgeCommandLine(int argc, const char* const* argv);

// The "lifecycle.load" configuration: --settings keys, then the workspace
// and data directory, then --config keys, each layer replacing top-level
// keys of the one before.
base::Json bridgeLoadConfig(const BridgeOptions& options);

// "developer-tools" in the folder of this program's own executable.
std::string pluginBesideSelf();

}  // namespace mcp
