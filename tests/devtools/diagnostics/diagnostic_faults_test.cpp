// Faults and bad input at the level of a whole diagnostic run: checkers that
// print garbage, over-long lines, binary mixed into findings or JSON of the
// wrong shape; checkers that fail or are cancelled after a clean run had
// recorded findings; and a history write that fails inside its transaction.
// None of them may crash the run, and none may change the history except a
// run that completed cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devtools/core/store_fixture.h"
#include "devtools/diagnostics/diagnostic_run.h"
#include "diagnostics_app_fixture.h"

namespace diagnosticstest {
namespace {

using namespace std::string_literals;

// U+FFFD as the run result writes each byte that is not valid UTF-8.
const std::string replacement = "\xef\xbf\xbd";

// Sets an environment variable that stand-ins read, for one scope. Only set
// while no checker is starting.
class scopedEnv {
 public:
  scopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~scopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool waitForFile(const std::string& file) {
  for (int i = 0; i < 600 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::filesystem::exists(file);
}

// One finding of a run result as the host reads it.
struct shownFinding {
  std::string path;
  int line = 0;
  int column = 0;
  std::string severity;
  std::string message;
  bool operator==(const shownFinding&) const = default;
};

std::ostream& operator<<(std::ostream& os, const shownFinding& f) {
  return os << f.path << ":" << f.line << ":" << f.column << " " << f.severity << " "
            << ::testing::PrintToString(f.message);
}

std::vector<shownFinding> shown(const base::Json& result) {
  std::vector<shownFinding> list;
  if (!result["diagnostics"].is_array()) return list;
  for (const base::Json& d : result["diagnostics"]) {
    list.push_back({d.value("path", ""), d["range"]["start"].value("line", 0), d["range"]["start"].value("column", 0),
                    d.value("severity", ""), d.value("message", "")});
  }
  return list;
}

bool contains(const std::vector<shownFinding>& list, const shownFinding& f) {
  for (const shownFinding& item : list) {
    if (item == f) return true;
  }
  return false;
}

class diagnosticFaultsTest : public diagnosticsAppTest {
 protected:
  // Every row of the history table, every column as SQLite holds it.
  std::vector<std::vector<std::string>> historyRows() {
    auto store = app_->currentStore();
    if (!store.ok()) {
      ADD_FAILURE() << store.error().text();
      return {};
    }
    auto raw = storetest::rawConnection((*store)->dbPath());
    return storetest::queryRows(raw, "SELECT * FROM diagnostic_records ORDER BY id");
  }

  std::set<std::string> openPaths() {
    std::set<std::string> paths;
    for (const auto& r : openRecords()) paths.insert(r.Path);
    return paths;
  }

  // A Python project whose two files each hold one ruff finding, recorded by
  // a clean lint run; afterwards both files are fixed, so that any run taken
  // for a clean one would resolve both findings.
  void recordTwoFindingsThenFixThem() {
    write("pyproject.toml", "[project]\nname = \"p\"\n");
    write("a.py", "import os\n");
    write("b.py", "import os\n");
    load();
    setDependencyPath("ruff", standin("ruff-standin"));
    base::Json first = runDiagnostics(base::Json::object({{"checks", {"lint"}}}));
    ASSERT_EQ(first["status"], "succeeded") << first.dump();
    ASSERT_EQ(first["result"]["new_count"], 2.0) << first["result"].dump();
    ASSERT_EQ(openPaths(), (std::set<std::string>{"a.py", "b.py"}));
    write("a.py", "x = 1\n");
    write("b.py", "y = 2\n");
  }
};

// Text noise around findings: the run finishes, the findings that the line
// rules let through are reported and recorded, and nothing else is.
TEST_F(diagnosticFaultsTest, NoisyCheckerOutputKeepsTheFindingsTheLineRulesAllow) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "x = 1\n");
  load();
  setDependencyPath("python", standin("python-standin-prints-noise"));
  struct Case {
    std::string output;
    std::vector<shownFinding> expected;  // all of them, in result order
    bool onlyThese;                      // false: random bytes may add findings of their own
  };
  const std::vector<Case> cases = {
      {"garbage",
       {{"a.py", 2, 1, "error", "reported before the garbage"},
        {"a.py", 5, 1, "warning", "reported after the garbage"}},
       false},
      // Parsing ends at the long line: nothing after it counts, on either stream.
      {"long-line", {{"a.py", 1, 1, "error", "before the long line"}}, true},
      {"near-limit",
       {{"a.py", 1, 1, "error", "before the long line"},
        {"a.py", 3, 1, "error", "after the long line"},
        {"a.py", 4, 1, "error", "on standard error after the long line"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    scopedEnv mode("DEVTOOLS_STANDIN_OUTPUT", c.output);
    base::Json snap = runDiagnostics(base::Json::object({{"checks", {"syntax"}}, {"targets", {"a.py"}}}));
    ASSERT_EQ(snap["status"], "succeeded") << snap.value("error", "");
    const base::Json& result = snap["result"];
    EXPECT_FALSE(result.contains("infrastructure_errors")) << result["infrastructure_errors"];
    const std::vector<shownFinding> found = shown(result);
    if (c.onlyThese) {
      EXPECT_EQ(found, c.expected);
    } else {
      for (const shownFinding& f : c.expected) EXPECT_TRUE(contains(found, f)) << f;
    }
    EXPECT_EQ(result["summary"]["total"], static_cast<double>(found.size()));
    // A clean run: its findings in a.py are the open ones of that file now.
    std::set<std::string> reported;
    for (const base::Json& d : result["diagnostics"]) {
      if (d.value("path", "") == "a.py") reported.insert(d.value("fingerprint", ""));
    }
    std::set<std::string> open;
    for (const auto& r : openRecords()) {
      if (r.Path == "a.py") open.insert(r.Fingerprint);
    }
    EXPECT_EQ(open, reported);
  }
}

// The runner keeps only the newest bytes of a stream: a checker that printed
// more than that lost findings, so its run must not resolve any.
TEST_F(diagnosticFaultsTest, CheckerOutputCutAtTheCapIsNotRecorded) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "x = 1\n");
  load();
  setDependencyPath("python", standin("python-standin-prints-noise"));
  scopedEnv mode("DEVTOOLS_STANDIN_OUTPUT", "truncated");
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"syntax"}}, {"targets", {"a.py"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.value("error", "");
  const base::Json& result = snap["result"];
  EXPECT_EQ(shown(result), (std::vector<shownFinding>{{"a.py", 2, 1, "error", "after the flood"}}));
  ASSERT_TRUE(result["infrastructure_errors"].is_array()) << result.dump();
  const std::string message = result["infrastructure_errors"][0];
  EXPECT_EQ(message.rfind("python: " + standin("python-standin-prints-noise") + " -I -m py_compile " + path("a.py") +
                              " printed more than 4194304 bytes: checker output was truncated, so its findings are "
                              "incomplete",
                          0),
            0u)
      << message;
  EXPECT_EQ(result["new_count"], 0.0);
  EXPECT_TRUE(openRecords().empty());
}

// Lines that look like findings, with NUL bytes, invalid UTF-8, numbers too
// big to read and binary blocks in and between them. The result shows each
// bad byte as U+FFFD; the history keeps the bytes as the checker printed
// them, so that the next run with the same output finds every row again.
TEST_F(diagnosticFaultsTest, FindingsMixedWithBinaryAreReportedAndRecordedByteForByte) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "x = 1\n");
  load();
  setDependencyPath("python", standin("python-standin-prints-noise"));
  scopedEnv mode("DEVTOOLS_STANDIN_OUTPUT", "mixed");
  const base::Json args = base::Json::object({{"checks", {"syntax"}}, {"targets", {"a.py"}}});

  base::Json snap = runDiagnostics(args);
  ASSERT_EQ(snap["status"], "succeeded") << snap.value("error", "");
  const base::Json& result = snap["result"];
  const std::vector<shownFinding> expected = {
      {"a.py", 1, 1, "error", "line number too big"},
      {"a.py", 3, 1, "error", "bad \0 byte"s + replacement + " here"},
      {"a.py", 4, 1, "error", replacement + replacement + ": column is binary"},
      {"a.py", 6, 1, "error", "column too big"},
      {"a.py", 8, 1, "error", "after a binary block"},
      {"src/a.ts", 7, 2, "error", "Type " + replacement + replacement + " is wrong"},
      {replacement + "(a.py", 5, 1, "warning", "path starts with a broken sequence"},
  };
  ASSERT_EQ(shown(result), expected);
  EXPECT_EQ(result["summary"], base::Json::parse(R"({"errors":6,"warnings":1,"info":0,"total":7})"));
  EXPECT_EQ(result["new_count"], 7.0);
  EXPECT_FALSE(result.contains("infrastructure_errors"));
  const base::Json& tsc = result["diagnostics"][5];
  EXPECT_EQ(tsc["code"], "TS2322");
  EXPECT_EQ(tsc["range"]["end"], base::Json::parse(R"({"line":7,"column":3})"));

  std::set<std::string> messages;
  std::set<std::string> paths;
  for (const auto& r : openRecords()) {
    messages.insert(r.Message);
    paths.insert(r.Path);
  }
  EXPECT_TRUE(messages.count("bad \0 byte\xff here"s)) << ::testing::PrintToString(messages);
  EXPECT_TRUE(messages.count("\xff\xfe: column is binary")) << ::testing::PrintToString(messages);
  EXPECT_TRUE(messages.count("Type \xe2\x82 is wrong")) << ::testing::PrintToString(messages);
  EXPECT_EQ(paths, (std::set<std::string>{"a.py", "src/a.ts", "\xc3(a.py"}));

  const auto rows = historyRows();
  base::Json again = runDiagnostics(args)["result"];
  EXPECT_EQ(shown(again), expected);
  EXPECT_EQ(again["new_count"], 0.0);
  EXPECT_EQ(again["resolved_count"], 0.0);
  EXPECT_EQ(historyRows().size(), rows.size());
  EXPECT_EQ(openRecords().size(), 7u);
}

// A ruff report that does not decode as the array of findings: an
// infrastructure error naming the decoding failure (or, when ruff also
// exited non-zero, the command's failure), and the history stays as the last
// clean run left it although both files are fixed by now.
TEST_F(diagnosticFaultsTest, RuffReportsOfTheWrongShapeRecordNothing) {
  ASSERT_NO_FATAL_FAILURE(recordTwoFindingsThenFixThem());
  const auto before = historyRows();
  ASSERT_EQ(before.size(), 2u);
  struct Case {
    std::string output;
    std::string exitStatus;
    std::string errorStart;  // of the one infrastructure error
  };
  const std::string decode = "python: decode ruff output: ";
  const std::vector<Case> cases = {
      {"object", "0", decode},
      {"strings", "0", decode},
      {"numbers-as-strings", "0", decode},
      {"numbers-not-integers", "0", decode},
      {"truncated", "0", decode},
      {"two-documents", "0", decode},
      {"garbage", "0", decode},
      // Ruff's own failure explains more than the decoding error.
      {"object", "1",
       "python: command failed with exit code 1: {\"a.py\": [{\"code\": \"F401\", \"message\": \"`os` imported but "
       "unused\"}]}"},
      {"truncated", "2", "python: command failed with exit code 2: [{\"code\": \"F401\""},
  };
  setDependencyPath("ruff", standin("ruff-standin-prints-wrong-json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " exiting " + c.exitStatus);
    scopedEnv mode("DEVTOOLS_STANDIN_OUTPUT", c.output);
    scopedEnv status("DEVTOOLS_STANDIN_EXIT", c.exitStatus);
    base::Json snap = runDiagnostics(base::Json::object({{"checks", {"lint"}}}));
    ASSERT_EQ(snap["status"], "failed") << snap.dump();
    const base::Json& result = snap["result"];
    ASSERT_TRUE(result["infrastructure_errors"].is_array()) << result.dump();
    ASSERT_EQ(result["infrastructure_errors"].size(), 1u) << result["infrastructure_errors"];
    const std::string infrastructure = result["infrastructure_errors"][0].get<std::string>();
    EXPECT_EQ(infrastructure.rfind(c.errorStart, 0), 0u) << infrastructure;
    EXPECT_EQ(snap["error"], "diagnostic backends failed: " + infrastructure);
    EXPECT_TRUE(result["diagnostics"].is_null());
    EXPECT_EQ(result["new_count"], 0.0);
    EXPECT_EQ(result["resolved_count"], 0.0);
    EXPECT_EQ(historyRows(), before);
  }
  // The error says where in the report the bad value sat.
  scopedEnv mode("DEVTOOLS_STANDIN_OUTPUT", "numbers-as-strings");
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"lint"}}}));
  EXPECT_NE(snap.value("error", "").find("[0].location.row"), std::string::npos) << snap.value("error", "");
}

// A run whose checker failed or was cancelled never resolves anything, even
// though the files were fixed: the open findings and every column of their
// rows stay as they were. A clean run afterwards resolves both.
TEST_F(diagnosticFaultsTest, FailedOrCancelledRunsNeverResolveFindings) {
  const std::string signals = makeTempDir("devtools-diag-signal");
  ASSERT_FALSE(signals.empty());
  scopedEnv signalDir("DEVTOOLS_STANDIN_DIR", signals);
  ASSERT_NO_FATAL_FAILURE(recordTwoFindingsThenFixThem());
  const auto before = historyRows();
  ASSERT_EQ(before.size(), 2u);

  {
    SCOPED_TRACE("ruff exits 2 without output");
    setDependencyPath("ruff", standin("ruff-standin-fails-silently"));
    base::Json snap = runDiagnostics(base::Json::object({{"checks", {"lint"}}}));
    EXPECT_EQ(snap["status"], "failed") << snap.dump();
    EXPECT_EQ(snap["error"], "diagnostic backends failed: python: command failed with exit code 2: exit status 2");
    EXPECT_EQ(snap["result"]["new_count"], 0.0);
    EXPECT_EQ(snap["result"]["resolved_count"], 0.0);
    EXPECT_EQ(historyRows(), before);
  }

  // Ruff reports the fixed files clean; the syntax check that follows is
  // cancelled while it runs.
  setDependencyPath("ruff", standin("ruff-standin"));
  setDependencyPath("python", standin("python-standin-waits-for-edit"));
  const base::Json args = base::Json::object({{"checks", {"lint", "syntax"}}, {"targets", {"a.py", "b.py"}}});
  auto jobs = app_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  enum class cancelBy { call, manageJob };
  for (cancelBy how : {cancelBy::call, cancelBy::manageJob}) {
    SCOPED_TRACE(how == cancelBy::call ? "the waiting call is cancelled" : "manage_job cancels the job");
    std::filesystem::remove(signals + "/started");
    std::string jobID;
    if (how == cancelBy::call) {
      auto [ctx, cancel] = base::withCancel(base::background());
      std::thread canceller([&, cancelCall = cancel] {
        waitForFile(signals + "/started");
        cancelCall();
      });
      auto outcome = app_->Execute(ctx, "run_diagnostics", args);
      canceller.join();
      EXPECT_TRUE(outcome.error.is(base::ErrorKind::canceled)) << outcome.error.text();
      jobID = (*jobs)->snapshots("diagnostics", 1).at(0)["job_id"].get<std::string>();
    } else {
      base::Json started = args;
      started["background"] = true;
      jobID = runDiagnostics(started).value("job_id", "");
      ASSERT_FALSE(jobID.empty());
      ASSERT_TRUE(waitForFile(signals + "/started"));
      auto cancelled = app_->Execute(base::background(), "manage_job",
                                     base::Json::object({{"action", "cancel"}, {"job_id", jobID}}));
      ASSERT_TRUE(cancelled.value && cancelled.value->Success) << cancelled.error.text();
    }
    ASSERT_TRUE(std::filesystem::exists(signals + "/started"));
    auto finished = (*jobs)->wait(jobID, std::chrono::seconds(30));
    ASSERT_TRUE(finished.ok());
    base::Json snap = plain(*finished);
    EXPECT_EQ(snap["status"], "cancelled") << snap.dump();
    EXPECT_TRUE(!snap.contains("result") || snap["result"].is_null()) << snap["result"].dump();
    EXPECT_EQ(historyRows(), before);
  }

  std::ofstream(signals + "/proceed") << "";
  base::Json clean = runDiagnostics(args);
  ASSERT_EQ(clean["status"], "succeeded") << clean.dump();
  EXPECT_EQ(clean["result"]["resolved_count"], 2.0);
  EXPECT_EQ(clean["result"]["new_count"], 0.0);
  EXPECT_TRUE(openPaths().empty());
  std::filesystem::remove_all(signals);
}

// A run keeps the load it started in: when the application is reloaded
// onto another data directory while a checker is still running, the run's
// findings can only go to the store it started with (closed by the reload)
// and never into the next load's database.
TEST_F(diagnosticFaultsTest, ARunFromAnEarlierLoadNeverWritesIntoTheNextLoadsStore) {
  const std::string signals = makeTempDir("devtools-diag-signal");
  const std::string nextData = makeTempDir("devtools-diag-next");
  ASSERT_FALSE(signals.empty());
  ASSERT_FALSE(nextData.empty());
  scopedEnv signalDir("DEVTOOLS_STANDIN_DIR", signals);
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "import os\n");
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  setDependencyPath("python", standin("python-standin-waits-for-edit"));
  const std::shared_ptr<const devtools::loadedState> started = app_->services()->snapshot();
  ASSERT_TRUE(started->workspace);

  base::WithError<std::optional<base::Json>> outcome;
  std::thread run([&] {
    outcome = devtools::runDiagnosticsWork(base::background(), *started, nullptr, *started->workspace, {"a.py"},
                                           {"lint", "syntax"});
  });
  // Ruff has reported its finding; the syntax check waits. Reload meanwhile.
  ASSERT_TRUE(waitForFile(signals + "/started"));
  ASSERT_FALSE(app_->OnLoad(base::background(), base::Json::object({{"data_dir", nextData}})));
  auto reopened = app_->Execute(base::background(), "open_workspace", base::Json::object({{"root", root_}}));
  ASSERT_TRUE(reopened.value && reopened.value->Success);
  std::ofstream(signals + "/proceed") << "";
  run.join();

  ASSERT_TRUE(outcome.error) << "a run into a closed store cannot succeed";
  EXPECT_EQ(outcome.error.text(), "developer tools database is closed");
  auto next = app_->currentStore();
  ASSERT_TRUE(next.ok());
  ASSERT_EQ((*next)->dataDir(), nextData);
  auto open = devtools::openDiagnosticRecords(**next, app_->workspaceID());
  ASSERT_TRUE(open.ok()) << open.error().text();
  EXPECT_TRUE(open->empty()) << "the earlier load's finding reached the next load's database";
  std::error_code ignored;
  std::filesystem::remove_all(signals, ignored);
  std::filesystem::remove_all(nextData, ignored);
}

// The history write fails for real inside its transaction (a trigger added
// through a second connection aborts one statement, after others of the same
// transaction went through): the run fails without a result and every row is
// as it was. Without the trigger the same run counts in full.
TEST_F(diagnosticFaultsTest, AFailedHistoryWriteLeavesTheHistoryAsItWas) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "import os\n");
  write("b.py", "import os\n");
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  const base::Json lint = base::Json::object({{"checks", {"lint"}}});
  ASSERT_EQ(runDiagnostics(lint)["result"]["new_count"], 2.0);
  const auto before = historyRows();
  ASSERT_EQ(before.size(), 2u);

  // a.py's finding moves (a refresh), b.py's goes (a resolution), c.py's is
  // new (an insert). Findings are written in path order, resolutions last.
  write("a.py", "x = 1\nimport os\n");
  write("b.py", "y = 2\n");
  write("c.py", "import os\n");
  const std::vector<std::string> triggers = {
      "CREATE TRIGGER fail_history BEFORE INSERT ON diagnostic_records WHEN NEW.path = 'c.py' "
      "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END",
      "CREATE TRIGGER fail_history BEFORE UPDATE ON diagnostic_records WHEN NEW.resolved_at IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END",
  };
  auto raw = storetest::rawConnection((*app_->currentStore())->dbPath());
  for (const std::string& trigger : triggers) {
    SCOPED_TRACE(trigger);
    storetest::execOrFail(raw, trigger.c_str());
    base::Json snap = runDiagnostics(lint);
    EXPECT_EQ(snap["status"], "failed") << snap.dump();
    EXPECT_NE(snap.value("error", "").find("blocked by test"), std::string::npos) << snap.value("error", "");
    EXPECT_TRUE(!snap.contains("result") || snap["result"].is_null()) << snap["result"].dump();
    EXPECT_EQ(historyRows(), before);
    storetest::execOrFail(raw, "DROP TRIGGER fail_history");
  }

  base::Json result = runDiagnostics(lint)["result"];
  EXPECT_EQ(result["new_count"], 1.0) << result.dump();
  EXPECT_EQ(result["resolved_count"], 1.0);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"a.py", "c.py"}));
  for (const auto& r : openRecords()) {
    if (r.Path == "a.py") {
      EXPECT_EQ(r.Line, 2);
    }
  }
}

// Files and directories whose names begin with two dots ("..b.py",
// "..dir/") lie inside the workspace like any other: their findings keep
// their relative paths, and a run targeting one of them covers just that
// path. Taking every relative path that begins with ".." for one outside the
// root would give such a finding its base name as path (so that a run on the
// root's c.py resolves the finding of ..dir/c.py) and would drop such a
// target from the scope (so that a run on ..b.py alone covers, and resolves,
// the whole workspace).
TEST_F(diagnosticFaultsTest, NamesBeginningWithTwoDotsAreInsideTheWorkspace) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "import os\n");
  write("..b.py", "x = 1\n");
  write("..dir/c.py", "import os\n");
  write("c.py", "x = 2\n");
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  base::Json all = runDiagnostics(base::Json::object({{"checks", {"lint"}}}))["result"];
  const std::set<std::string> expected = {"..dir/c.py", "a.py"};
  std::set<std::string> reported;
  for (const base::Json& d : all["diagnostics"]) reported.insert(d.value("path", ""));
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(openPaths(), reported);

  for (const std::string target : {"c.py", "..b.py"}) {
    SCOPED_TRACE(target);
    base::Json targeted = runDiagnostics(base::Json::object({{"checks", {"lint"}}, {"targets", {target}}}))["result"];
    EXPECT_TRUE(targeted["diagnostics"].is_null()) << targeted.dump();
    EXPECT_EQ(targeted["resolved_count"], 0.0);
    EXPECT_EQ(openPaths(), reported);
  }
}

}  // namespace
}  // namespace diagnosticstest
