// Command-line parsing for vexlin-host (CLI11), the load configuration built
// from it, and the small text forms its options take.
#include "host/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "host/exit_codes.h"

namespace host {
namespace {

constexpr std::string_view helpFooter = R"(Actions run in command-line order after the plug-in has loaded; the first
failing one stops the rest unless --keep-going is given. Afterwards the host
sends "lifecycle.unload", closes the plug-in's standard input and waits for it
to exit (--exit-timeout, then SIGKILL to its process group).

Standard output carries only JSON documents (indented, or one per line with
--jsonl), each an object whose first key says what it is:
  {"registered": {"tools": [...]}}        the plug-in registered tools or hooks
  {"unregistered": {"hooks": [...]}}      ... or unregistered them
  {"loaded": {...}}                       plug-in id, granted capabilities, tool names, hook ids
  {"definitions": {"tools": [...], ...}}  tool and hook definitions (--list-tools)
  {"call": {...}, "result": {...}}        a tool call and its ToolResult ("error" instead when it failed)
  {"hook": {...}, "result": {...}}        a hook call and its HookDecision ("error" instead)
  {"job": {...}}                          the final snapshot of a followed job (--follow)
  {"perception": {...}}                   a perception ("target_chain_id" too when routed)
  {"exit": {"code": N}}                   how the plug-in ended ("signal" instead when killed)
With --format text, standard output holds readable text instead: each
finding of a diagnostics run or quality scan as "path:line:col: severity:
message [source code]", marked new when this run saw it first, a summary line,
a failed job's error and the last lines of its log, and other results as
their text. With --format sarif it holds one SARIF 2.1.0 log of all findings,
written at the end. Colour only on a terminal and never with NO_COLOR set.
Diagnostics, progress and --verbose traces go to standard error, each line
starting with "vexlin-host: ".

--fail-on judges the finished diagnostics runs and quality scans:
  new    a finding not open in the findings history (the data directory)
         before its run, as the run counts it ("new_count", made of the
         checkers that ran)
  error  a finding of severity error
  any    any finding
  gate   a quality scan whose own gate failed (a test task failed, or its
         diagnostics produced no result); findings do not count
With new, error and any, a run in which a checker could not run (its
"infrastructure_errors", such as a linter that is not installed) fails too,
since what that checker would have found is unknown; --allow-unchecked judges
such a run by the checkers that did run. Each reason is one line on standard
error. Nothing finished to judge fails every mode.

Exit status: 0 all went well; 1 a tool call failed, a hook failed, a call
timed out (a CANCEL was sent), a followed job did not succeed, or --fail-on
failed the run; 2 bad options; 3 the plug-in could not start, broke the
protocol, died, exited non-zero or had to be killed; 130 interrupted.

Example:
  vexlin-host --workspace . --call inspect_workspace='{}' \
      --call 'run_tests={"background": true}' --follow -- ./developer-tools)";

std::string describeJsonType(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::null:
      return "null";
    case base::Json::value_t::boolean:
      return "a boolean";
    case base::Json::value_t::string:
      return "a string";
    case base::Json::value_t::array:
      return "an array";
    case base::Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// Nanoseconds per unit, or 0 for an unknown unit.
double unitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return 1e3;
  if (unit == "ms") return 1e6;
  if (unit == "s") return 1e9;
  if (unit == "m") return 60e9;
  if (unit == "h") return 3600e9;
  return 0;
}

bool isUnitByte(char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

base::Result<std::chrono::nanoseconds> parseDurationText(std::string_view text) {
  const std::string t = base::trimSpace(text);
  auto invalid = [&] { return base::errorf("invalid duration {}", base::quote(text)); };
  if (t.empty()) return invalid();
  double total = 0;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t start = pos;
    while (pos < t.size() && ((t[pos] >= '0' && t[pos] <= '9') || t[pos] == '.')) ++pos;
    if (pos == start) return invalid();
    double number = 0;
    auto [end, ec] = std::from_chars(t.data() + start, t.data() + pos, number);
    if (ec != std::errc() || end != t.data() + pos) return invalid();
    size_t unitStart = pos;
    while (pos < t.size() && isUnitByte(t[pos])) ++pos;
    std::string_view unit(t.data() + unitStart, pos - unitStart);
    if (unit.empty()) {
      // Only a lone number may leave out its unit; it counts seconds.
      if (start != 0 || pos != t.size()) return invalid();
      unit = "s";
    }
    double factor = unitNanos(unit);
    if (factor == 0) return invalid();
    total += number * factor;
  }
  if (total >= static_cast<double>(std::numeric_limits<int64_t>::max())) return invalid();
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

base::Result<base::Json> parseObjectOption(std::string_view option, std::string_view text) {
  auto parsed = base::parseJson(text);
  if (!parsed.ok()) return base::errorf("{}: invalid JSON: {}", option, parsed.error().text());
  if (!parsed->is_object())
    return base::errorf("{}: expected a JSON object, got {}", option, describeJsonType(*parsed));
  return std::move(*parsed);
}

base::Result<HostAction> parseActionText(HostAction::Kind kind, std::string_view text) {
  const bool call = kind == HostAction::Kind::call;
  const std::string_view option = call ? "--call" : "--hook";
  HostAction action;
  action.kind = kind;
  size_t eq = text.find('=');
  action.name = std::string(text.substr(0, eq));
  if (action.name.empty()) {
    return base::errorf("{}: expected {}=JSON, got {}", option, call ? "NAME" : "ID", base::quote(text));
  }
  if (eq == std::string_view::npos) return action;
  auto payload = parseObjectOption(fmt::format("{} {}", option, action.name), text.substr(eq + 1));
  if (!payload.ok()) return payload.error();
  action.payload = std::move(*payload);
  return action;
}

base::Result<HostAction> parsePauseText(std::string_view text) {
  auto wait = parseDurationText(text);
  if (!wait.ok()) return base::errorf("--pause: {}", wait.error().text());
  HostAction action;
  action.kind = HostAction::Kind::pause;
  action.wait = *wait;
  return action;
}

base::Json buildLoadConfig(const HostOptions& options) {
  base::Json config = base::Json::object();
  for (const auto& [key, value] : options.settings.items()) config[key] = value;
  if (!options.workspace.empty()) config["workspace_root"] = options.workspace;
  if (!options.dataDir.empty()) config["data_dir"] = options.dataDir;
  if (!options.chainID.empty()) config["_vexlin_application"] = base::Json::object({{"chain_id", options.chainID}});
  for (const auto& [key, value] : options.rawConfig.items()) config[key] = value;
  return config;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "Starts a Vexlin plug-in as a child process, serves it as its host over the plug-in bus "
      "(handshake, registrations, perceptions), loads it and drives its tools and hooks.",
      "vexlin-host"};
  app.footer(std::string(helpFooter));
  app.set_version_flag("--version", fmt::format("vexlin-host {}", hostVersion));
  app.get_formatter()->column_width(34);

  HostOptions opts;
  std::string settingsText;
  std::string answersPath;
  std::string formatText = "json";
  std::string failOnText;
  std::string configText;
  std::vector<std::string> calls;
  std::vector<std::string> hooks;
  std::vector<std::string> pauses;
  std::string timeoutText = "120s";
  std::string exitTimeoutText = "10s";
  std::string followIntervalText = "2s";

  app.add_option("--workspace", opts.workspace, "Project root, sent as \"workspace_root\"");
  app.add_option("--data-dir", opts.dataDir, "Private data directory, sent as \"data_dir\"");
  app.add_option("--chain-id", opts.chainID, "Chain for perceptions, sent as \"_vexlin_application\": {\"chain_id\"}");
  app.add_option("--settings", settingsText, "JSON object of settings, merged into the load configuration");
  app.add_option("--config", configText, "JSON object merged into the load configuration last (wins over all)");
  CLI::Option* callOpt =
      app.add_option("--call", calls, "Call tool NAME with the JSON object of arguments (repeatable)")
          ->type_name("NAME=JSON")
          ->allow_extra_args(false);
  CLI::Option* hookOpt =
      app.add_option("--hook", hooks,
                     "Run hook ID with the JSON object as its event (repeatable; \"time\" defaults to now)")
          ->type_name("ID=JSON")
          ->allow_extra_args(false);
  CLI::Option* pauseOpt =
      app.add_option("--pause", pauses,
                     "Wait while serving the plug-in; what it sends meanwhile is printed (repeatable)")
          ->type_name("DURATION")
          ->allow_extra_args(false);
  app.add_flag("--follow", opts.follow, "Follow background jobs that tool results start, via \"manage_job\"");
  app.add_option("--follow-interval", followIntervalText, "Longest wait per job poll (default 2s)")
      ->type_name("DURATION");
  app.add_flag("--list-tools", opts.listTools, "Print the tool and hook definitions from the load answer");
  app.add_flag("--keep-going", opts.keepGoing, "Run the remaining actions after one failed");
  app.add_option("--timeout", timeoutText, "Time-out of each call to the plug-in, 0 for none (default 120s)")
      ->type_name("DURATION");
  app.add_option("--exit-timeout", exitTimeoutText, "How long the plug-in may take to exit (default 10s)")
      ->type_name("DURATION");
  app.add_flag("--jsonl", opts.jsonl, "Write each document on one line (JSON Lines)");
  app.add_option("--format", formatText,
                 "json (default): documents; text: findings as path:line:col: severity: message lines with a "
                 "summary, other results as their text; sarif: one SARIF 2.1.0 log of the findings at the end")
      ->type_name("FORMAT");
  app.add_option("--fail-on", failOnText,
                 "Exit 1 when the diagnostics runs or quality scans have: new (new findings), error (error "
                 "findings), any (any finding) or gate (a failed quality gate); new, error and any also fail "
                 "when a checker could not run")
      ->type_name("WHAT");
  app.add_flag("--allow-unchecked", opts.allowUnchecked,
               "With --fail-on new, error or any: judge a run in which a checker could not run by the checkers "
               "that did, instead of failing it");
  app.add_option("--answers", answersPath,
                 "JSON file of answers to the host services the plug-in calls: method to "
                 "{\"result\": ...} or {\"error\": {\"code\": ..., \"message\": ...}} (a list: in turn), "
                 "with optional \"events\" sent first as streamed chunks")
      ->type_name("FILE");
  app.add_flag("-v,--verbose", opts.verbose, "Trace every envelope on standard error");
  app.add_option("command", opts.command, "The plug-in executable and its arguments (after --)")
      ->required()
      ->type_name("PLUGIN [ARGS...]");

  CommandLine out;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "vexlin-host: %s\n", message.c_str());
    out.exitCode = exitcodes::usage;
    return out;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return out;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return out;
  } catch (const CLI::CallForVersion& e) {
    std::fprintf(stdout, "%s\n", e.what());
    return out;
  } catch (const CLI::ParseError& e) {
    return fail(fmt::format("{} (see --help)", e.what()));
  }

  // Actions keep their relative order across --call, --hook and --pause.
  size_t nextCall = 0;
  size_t nextHook = 0;
  size_t nextPause = 0;
  for (const CLI::Option* opt : app.parse_order()) {
    base::Result<HostAction> action = base::Error::make("unreachable");
    if (opt == callOpt && nextCall < calls.size()) {
      action = parseActionText(HostAction::Kind::call, calls[nextCall++]);
    } else if (opt == hookOpt && nextHook < hooks.size()) {
      action = parseActionText(HostAction::Kind::hook, hooks[nextHook++]);
    } else if (opt == pauseOpt && nextPause < pauses.size()) {
      action = parsePauseText(pauses[nextPause++]);
    } else {
      continue;
    }
    if (!action.ok()) return fail(action.error().text());
    opts.actions.push_back(std::move(*action));
  }

  if (!settingsText.empty()) {
    auto parsed = parseObjectOption("--settings", settingsText);
    if (!parsed.ok()) return fail(parsed.error().text());
    opts.settings = std::move(*parsed);
  }
  if (formatText == "json") {
    opts.format = HostOptions::Format::json;
  } else if (formatText == "text") {
    opts.format = HostOptions::Format::text;
  } else if (formatText == "sarif") {
    opts.format = HostOptions::Format::sarif;
  } else {
    return fail(fmt::format("--format: \"{}\" is not json, text or sarif", formatText));
  }
  if (!failOnText.empty()) {
    auto mode = parseFailOn(failOnText);
    if (!mode) return fail(fmt::format("--fail-on: \"{}\" is not new, error, any or gate", failOnText));
    opts.failOn = *mode;
  }
  if (!answersPath.empty()) {
    auto answers = CannedAnswers::fromFile(answersPath);
    if (!answers.ok()) return fail(answers.error().text());
    opts.answers = std::move(*answers);
  }
  if (!configText.empty()) {
    auto parsed = parseObjectOption("--config", configText);
    if (!parsed.ok()) return fail(parsed.error().text());
    opts.rawConfig = std::move(*parsed);
  }
  struct DurationOption {
    std::string_view name;
    const std::string& text;
    std::chrono::nanoseconds& target;
  };
  for (const DurationOption& d : {DurationOption{"--timeout", timeoutText, opts.callTimeout},
                                  DurationOption{"--exit-timeout", exitTimeoutText, opts.exitTimeout},
                                  DurationOption{"--follow-interval", followIntervalText, opts.followInterval}}) {
    auto parsed = parseDurationText(d.text);
    if (!parsed.ok()) return fail(fmt::format("{}: {}", d.name, parsed.error().text()));
    d.target = *parsed;
  }
  if (opts.followInterval < std::chrono::seconds(1)) return fail("--follow-interval: must be at least 1s");
  for (std::string* path : {&opts.workspace, &opts.dataDir}) {
    if (path->empty()) continue;
    auto abs = base::absPath(*path);
    if (!abs.ok())
      return fail(fmt::format("{}: {}", path == &opts.workspace ? "--workspace" : "--data-dir", abs.error().text()));
    *path = std::move(*abs);
  }
  if (opts.command.empty() || opts.command.front().empty()) return fail("no plug-in executable given (see --help)");
  out.options = std::move(opts);
  return out;
}

}  // namespace host
