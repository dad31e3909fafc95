// The sequence of one vexlin-host run and the exit status it ends with.
#include "host/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/time.h"
#include "host/child_process.h"
#include "host/exit_codes.h"
#include "host/findings_report.h"
#include "host/findings_sarif.h"
#include "host/findings_text.h"
#include "host/host_session.h"
#include "host/job_follower.h"
#include "host/pipe_stream.h"
#include "host/plugin_calls.h"

namespace host {
namespace {

// How long the plug-in's output may stay open after it exited (a process it
// left behind may hold it), and how long a handshake failure waits to learn
// the exit status.
constexpr std::chrono::seconds settleBound{2};

base::Json namesOf(const base::Json& defs, std::string_view key) {
  base::Json out = base::Json::array();
  if (!defs.is_array()) return out;
  for (const auto& d : defs) {
    if (d.is_object() && d.contains(key)) out.push_back(d[std::string(key)]);
  }
  return out;
}

// NO_COLOR set to anything but empty text turns colour off.
bool noColour() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// A result without findings, as text: the tool's own output.
std::string resultText(const base::Json& toolResult) {
  std::string text = jsonText(toolResult, "output");
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// A job that holds no findings, as text: its state, and for a failed job
// its error and the last lines of its log.
std::string jobStatusText(const base::Json& snapshot) {
  JobView job = viewJob(snapshot);
  const std::string error = jsonText(snapshot, "error");
  std::string text = fmt::format("job {} ({}) {}{}\n", job.id, job.kind, job.status, error.empty() ? "" : ": " + error);
  if (job.final && job.status != "succeeded") {
    const std::string log = jsonText(snapshot, "log");
    if (!log.empty()) text += "last lines of its log:\n" + logTail(log, failedLogLines);
  }
  return text;
}

class HostRun {
 public:
  HostRun(const HostOptions& options, Console& console, base::ContextPtr soft, base::ContextPtr hard)
      : o_(options), console_(console), soft_(std::move(soft)), hard_(std::move(hard)) {}

  int run() {
    auto child = ChildProcess::spawn(o_.command);
    if (!child.ok()) {
      console_.line(child.error().text());
      return exitcodes::pluginFailed;
    }
    child_ = std::move(*child);
    auto stream = std::make_shared<PipeStream>(child_->takeStdoutReadFd(), child_->takeStdinWriteFd());
    session_ = std::make_unique<HostSession>(stream, console_, o_.verbose);
    session_->setCannedAnswers(o_.answers);
    session_->start();

    if (o_.format != HostOptions::Format::json) console_.hideDocuments();
    if (handshake() && load()) {
      runActions();
      reportFindings();
      unload();
    }
    finish();
    if (soft_->done()) return exitcodes::interrupted;
    return code_;
  }

 private:
  void raise(int code) { code_ = std::max(code_, code); }
  void noteClosed(const base::Error& err) { busClosed_ = busClosed_ || err.is(base::ErrorKind::connectionClosed); }

  bool handshake() {
    base::Error err = session_->waitHello(soft_, o_.callTimeout);
    if (!err) return true;
    if (session_->readEnded()) {
      // Most likely it died at once; say how.
      if (auto status = child_->waitFor(settleBound)) {
        console_.line(fmt::format("plug-in exited before its handshake: {}", status->describe()));
        exitReported_ = true;
      } else {
        console_.line("plug-in closed its output before its handshake");
      }
    } else {
      console_.line(soft_->done() ? "interrupted while waiting for the plug-in's handshake" : err.text());
    }
    raise(exitcodes::pluginFailed);
    return false;
  }

  bool load() {
    base::Json params = {{"config", buildLoadConfig(o_)}};
    CallOutcome out = callPlugin(*session_, soft_, "lifecycle.load", params, o_.callTimeout);
    if (out.error) {
      console_.line(fmt::format("lifecycle.load: {}", out.error.text()));
      raise(exitcodes::pluginFailed);
      return false;
    }
    const base::Json& answer = out.result.is_object() ? out.result : base::Json::object();
    auto hello = session_->hello();
    base::Json loaded = {
        {"plugin_id", hello ? hello->PluginID : std::string()},
        {"caps_granted", hello ? base::Json(hello->CapsWanted) : base::Json::array()},
        {"tools", namesOf(answer.value("tools", base::Json()), "name")},
        {"hooks", namesOf(answer.value("hooks", base::Json()), "id")},
    };
    if (answer.contains("platform_name")) loaded["platform_name"] = answer["platform_name"];
    console_.document({{"loaded", loaded}});
    if (o_.listTools) {
      console_.document({{"definitions",
                          {{"tools", answer.value("tools", base::Json::array())},
                           {"hooks", answer.value("hooks", base::Json::array())}}}});
    }
    return true;
  }

  void runActions() {
    for (const HostAction& action : o_.actions) {
      if (soft_->done()) return;
      bool ok = true;
      switch (action.kind) {
        case HostAction::Kind::call:
          ok = runCall(action);
          break;
        case HostAction::Kind::hook:
          ok = runHook(action);
          break;
        case HostAction::Kind::pause:
          // The session keeps serving the plug-in meanwhile; an interrupt
          // ends the wait early.
          soft_->waitFor(action.wait);
          break;
      }
      if (!ok) {
        raise(exitcodes::actionFailed);
        if (!o_.keepGoing) return;
      }
      // The plug-in has gone: nothing more can work.
      if (busClosed_ || session_->readEnded()) return;
    }
  }

  bool runCall(const HostAction& action) {
    CallOutcome out = executeTool(*session_, soft_, action.name, action.payload, o_.callTimeout);
    base::Json doc = {{"call", {{"name", action.name}, {"args", action.payload}}}};
    noteClosed(out.error);
    if (out.error) {
      doc["error"] = out.error.text();
      console_.document(doc);
      console_.line(fmt::format("tool {}: {}", action.name, out.error.text()));
      return false;
    }
    doc["result"] = out.result;
    console_.document(doc);
    if (!toolSucceeded(out.result)) {
      console_.line(fmt::format("tool {} failed: {}", action.name, toolErrorText(out.result)));
      return false;
    }
    auto snapshot = findJobSnapshot(out.result);
    if (o_.follow && snapshot && !viewJob(*snapshot).final) return followJob(std::move(*snapshot));
    present(snapshot ? &*snapshot : nullptr, out.result);
    return true;
  }

  // Shows a finished call (or followed job) in the chosen form and keeps
  // the findings it holds for the SARIF log and --fail-on.
  void present(const base::Json* snapshot, const base::Json& toolResult) {
    std::optional<FindingsReport> report = snapshot ? findingsReportOf(*snapshot) : std::nullopt;
    if (report) {
      if (o_.format != HostOptions::Format::json) markNew(*report);
      if (o_.format == HostOptions::Format::text) console_.text(findingsText(*report, colour_));
      reports_.push_back(std::move(*report));
      return;
    }
    if (o_.format != HostOptions::Format::text) return;
    console_.text(snapshot ? jobStatusText(*snapshot) : resultText(toolResult));
  }

  // Which findings this run saw first, from the history's open rows.
  void markNew(FindingsReport& report) {
    if (report.diagnostics().empty()) return;
    CallOutcome out = executeTool(*session_, soft_, "inspect_workspace", {{"section", "diagnostics"}},
                                  o_.callTimeout);
    if (out.error || !toolSucceeded(out.result)) {
      console_.line(fmt::format("cannot tell which findings are new: {}",
                                out.error ? out.error.text() : toolErrorText(out.result)));
      return;
    }
    markNewFindings(report, jsonMember(jsonMember(out.result, "data"), "diagnostics"));
  }

  // The SARIF log at the end, and the --fail-on verdict.
  void reportFindings() {
    if (o_.format == HostOptions::Format::sarif) {
      auto text = base::encodeJsonIndent(sarifLog(reports_));
      if (text.ok()) {
        console_.text(*text + "\n");
      } else {
        console_.line("cannot encode the SARIF log: " + text.error().text());
        raise(exitcodes::actionFailed);
      }
    }
    if (!o_.allowUnchecked) {
      for (const std::string& why : uncheckedVerdict(o_.failOn, reports_)) {
        console_.line(why);
        raise(exitcodes::actionFailed);
      }
    }
    if (std::string why = failOnVerdict(o_.failOn, reports_); !why.empty()) {
      console_.line(why);
      raise(exitcodes::actionFailed);
    }
  }

  bool followJob(base::Json snapshot) {
    JobFollower follower(*session_, console_,
                         {std::chrono::duration_cast<std::chrono::seconds>(o_.followInterval), o_.callTimeout});
    const std::string id = viewJob(snapshot).id;
    auto followed = follower.follow(soft_, std::move(snapshot));
    noteClosed(followed.error);
    console_.document({{"job", followed.value}});
    if (followed.error) {
      console_.line(fmt::format("job {}: {}", id, followed.error.text()));
      return false;
    }
    present(&followed.value, base::Json());
    JobView view = viewJob(followed.value);
    if (view.status == "succeeded") return true;
    std::string reason = followed.value.is_object() ? followed.value.value("error", std::string()) : std::string();
    console_.line(fmt::format("job {} ended with status {}{}", id, view.status, reason.empty() ? "" : ": " + reason));
    return false;
  }

  bool runHook(const HostAction& action) {
    CallOutcome out = executeHook(*session_, soft_, action.name, action.payload, o_.callTimeout);
    base::Json doc = {{"hook", {{"id", action.name}, {"event", action.payload}}}};
    noteClosed(out.error);
    if (out.error) {
      doc["error"] = out.error.text();
      console_.document(doc);
      console_.line(fmt::format("hook {}: {}", action.name, out.error.text()));
      return false;
    }
    doc["result"] = out.result;
    console_.document(doc);
    if (o_.format == HostOptions::Format::text) {
      auto decision = base::encodeJson(out.result);
      console_.text(fmt::format("hook {}: {}\n", action.name, decision.ok() ? *decision : "?"));
    }
    return true;
  }

  void unload() {
    if (busClosed_ || session_->readEnded()) return;
    // Unloading is how an interrupted run ends too, so only `hard` stops it.
    CallOutcome out = callPlugin(*session_, hard_, "lifecycle.unload", base::Json::object(), o_.callTimeout);
    if (out.error) {
      console_.line(fmt::format("lifecycle.unload: {}", out.error.text()));
      raise(exitcodes::pluginFailed);
      return;
    }
    // Its shutdown unregisters tools and hooks after answering; let that
    // arrive before its input closes. It counts against the exit time-out,
    // since the plug-in is ending either way.
    session_->waitUnregistered(o_.exitTimeout);
  }

  void finish() {
    session_->closeInput();
    std::optional<ExitStatus> status = child_->waitFor(o_.exitTimeout, hard_);
    bool killed = false;
    if (!status) {
      killed = true;
      console_.line(hard_->done() ? std::string("killing the plug-in's process group")
                                  : fmt::format("plug-in did not exit within {} after its input closed; killing its "
                                                "process group",
                                                base::formatDuration(o_.exitTimeout)));
      status = child_->kill();
    }
    // Read what it wrote before it ended, then close the bus.
    session_->waitReadEnded(settleBound);
    session_->stop();

    base::Json exit = base::Json::object();
    if (status->exited) {
      exit["code"] = status->code;
    } else {
      exit["signal"] = status->signal;
    }
    if (killed) exit["killed"] = true;
    console_.document({{"exit", exit}});
    if (killed || !status->success()) {
      if (!killed && !exitReported_) console_.line(fmt::format("plug-in ended with {}", status->describe()));
      raise(exitcodes::pluginFailed);
    }
  }

  const HostOptions& o_;
  Console& console_;
  base::ContextPtr soft_;
  base::ContextPtr hard_;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<HostSession> session_;
  const bool colour_ = console_.outputTerminal() && !noColour();
  std::vector<FindingsReport> reports_;  // finished diagnostics runs and quality scans, in order
  int code_ = exitcodes::ok;
  bool exitReported_ = false;
  bool busClosed_ = false;  // a call found the bus closed
};

}  // namespace

int runHost(const HostOptions& options, Console& console, const base::ContextPtr& soft, const base::ContextPtr& hard) {
  return HostRun(options, console, soft, hard).run();
}

}  // namespace host
