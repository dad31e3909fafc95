// The command line of vexlin-host: which plug-in to start, the load
// configuration to give it, the tool and hook calls to make in order, and
// how to report. Parsing never exits the process; it says what to do.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "host/canned_answers.h"
#include "host/findings_report.h"

namespace host {

inline constexpr std::string_view hostVersion = "0.1.0";

// One step after loading, in command-line order.
struct HostAction {
  enum class Kind { call, hook, pause };
  Kind kind = Kind::call;
  std::string name;                           // tool name or hook id
  base::Json payload = base::Json::object();  // tool arguments or hook event
  std::chrono::nanoseconds wait{0};           // how long a pause lasts
};

struct HostOptions {
  std::vector<std::string> command;  // plug-in executable and its arguments

  // Load configuration pieces.
  std::string workspace;  // "workspace_root", made absolute
  std::string dataDir;    // "data_dir", made absolute
  std::string chainID;    // "_vexlin_application": {"chain_id": ...}
  base::Json settings = base::Json::object();
  base::Json rawConfig = base::Json::object();

  std::vector<HostAction> actions;
  bool follow = false;
  std::chrono::nanoseconds followInterval = std::chrono::seconds(2);
  bool listTools = false;
  bool keepGoing = false;

  // Answers to the host services the plug-in calls (--answers FILE).
  std::shared_ptr<CannedAnswers> answers;

  // How results are shown: JSON documents (the default), readable text, or
  // one SARIF log of the findings at the end.
  enum class Format { json, text, sarif };
  Format format = Format::json;
  // What makes the run exit 1 beyond failed calls (--fail-on).
  FailOn failOn = FailOn::none;
  // Whether --fail-on new, error and any judge runs whose checkers did not
  // all run by the checkers that did (--allow-unchecked), instead of failing.
  bool allowUnchecked = false;

  bool jsonl = false;
  bool verbose = false;
  std::chrono::nanoseconds callTimeout = std::chrono::seconds(120);  // 0: none
  std::chrono::nanoseconds exitTimeout = std::chrono::seconds(10);
};

// What the command line asks for: run with `options`, or stop at once with
// `exitCode` (after --help or --version, or a bad option, which has already
// been reported on standard error).
struct CommandLine {
  std::optional<HostOptions> options;
  int exitCode = 0;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// The "lifecycle.load" configuration: --settings keys, then the named
// options, then --config keys, each layer replacing top-level keys of the
// one before.
base::Json buildLoadConfig(const HostOptions& options);

// "NAME=JSON" (or a bare "NAME", meaning {}) into a name and a JSON object.
base::Result<HostAction> parseActionText(HostAction::Kind kind, std::string_view text);

// A --pause DURATION as an action.
base::Result<HostAction> parsePauseText(std::string_view text);

// Go-style durations: "120s", "1.5s", "500ms", "2m", "1h30m"; a bare number
// counts seconds. Negative values are refused.
base::Result<std::chrono::nanoseconds> parseDurationText(std::string_view text);

// A JSON object from option text, or "<option>: ..." explaining why not.
base::Result<base::Json> parseObjectOption(std::string_view option, std::string_view text);

}  // namespace host
