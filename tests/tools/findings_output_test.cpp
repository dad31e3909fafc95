// The host's readable and SARIF forms of findings and the --fail-on
// verdict, from job snapshots shaped as the plug-in answers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "host/findings_report.h"
#include "host/findings_sarif.h"
#include "host/findings_text.h"

namespace host {
namespace {

using base::Json;

Json parsed(std::string_view text) {
  auto value = base::parseJson(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : Json();
}

Json finding(const std::string& path, const std::string& source, const std::string& code, const std::string& severity,
             const std::string& fingerprint) {
  Json d = {{"source", source},
            {"severity", severity},
            {"message", "something is off"},
            {"range", {{"start", {{"line", 3}, {"column", 5}}}, {"end", {{"line", 3}, {"column", 9}}}}},
            {"fingerprint", fingerprint}};
  if (!code.empty()) d["code"] = code;
  if (!path.empty()) {
    d["path"] = path;
    d["absolute_path"] = "/work/my project/" + path;
  }
  return d;
}

Json snapshot(const std::string& kind, const std::string& status, const Json& result) {
  return {{"job_id", "j-1"}, {"kind", kind}, {"status", status}, {"result", result}, {"log", "one\ntwo\n"}};
}

Json runResult(const Json& diagnostics, int newCount) {
  int errors = 0;
  for (const auto& d : diagnostics) errors += d["severity"] == "error" ? 1 : 0;
  return {{"diagnostics", diagnostics.empty() ? Json() : diagnostics},
          {"summary", {{"errors", errors}, {"warnings", 0}, {"info", 0}, {"total", diagnostics.size()}}},
          {"new_count", newCount},
          {"resolved_count", 1},
          {"duration_ms", 42}};
}

FindingsReport reportOf(const Json& snap) {
  auto report = findingsReportOf(snap);
  EXPECT_TRUE(report.has_value()) << snap.dump();
  return report ? *report : FindingsReport{};
}

TEST(FindingsText, OneLinePerFindingInTheCompilerConvention) {
  const std::vector<std::tuple<Json, bool, bool, std::string>> cases = {
      {finding("go/main.go", "go-vet", "unreachable", "error", "f1"), false, false,
       "go/main.go:3:5: error: something is off [go-vet unreachable]"},
      {finding("a.py", "python", "", "warning", "f2"), true, false, "a.py:3:5: warning: something is off [python] (new)"},
      {finding("", "go-test", "", "info", "f3"), false, false, "info: something is off [go-test]"},
      {finding("x.ts", "typescript", "TS2322", "error", "f4"), true, true,
       "x.ts:3:5: \033[1;31merror\033[0m: something is off [typescript TS2322] \033[1;35m(new)\033[0m"},
      // A finding without a place names the file alone.
      {Json{{"path", "b.go"}, {"severity", "error"}, {"message", "m"}, {"source", "gofmt"}, {"range", "odd"}}, false,
       false, "b.go: error: m [gofmt]"},
  };
  for (const auto& [d, isNew, colour, want] : cases) EXPECT_EQ(findingLine(d, isNew, colour), want);
}

TEST(FindingsText, SummaryNewMarksAndAFailedJobsLogTail) {
  Json diagnostics = Json::array({finding("a.go", "go-vet", "", "error", "f1"), finding("b.go", "go-vet", "", "error", "f2")});
  FindingsReport report = reportOf(snapshot("diagnostics", "succeeded", runResult(diagnostics, 1)));
  report.newFingerprints = {"f2"};
  EXPECT_EQ(findingsText(report, false),
            "a.go:3:5: error: something is off [go-vet]\n"
            "b.go:3:5: error: something is off [go-vet] (new)\n"
            "2 errors, 0 warnings, 1 new, 1 resolved in 42 ms\n");

  std::string log;
  for (int i = 1; i <= 30; i++) log += "line " + std::to_string(i) + "\n";
  Json failed = {{"job_id", "j-9"},
                 {"kind", "quality_scan"},
                 {"status", "failed"},
                 {"error", "quality gate failed: 1 test task(s) failed"},
                 {"log", log},
                 {"result",
                  {{"diagnostics", runResult(Json::array(), 0)},
                   {"tests", {{"tasks", Json::array({{{"name", "Go test"}, {"error", "exit status 1"}}})}, {"failed", 1}}}}}};
  std::string text = findingsText(reportOf(failed), false);
  EXPECT_NE(text.find("0 errors, 0 warnings, 0 new, 1 resolved in 42 ms\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tests: 1 of 1 task failed\ntest task Go test failed: exit status 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("job j-9 failed: quality gate failed: 1 test task(s) failed\nlast lines of its log:\n    line 11\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("    line 30\n")) << text;
  EXPECT_EQ(text.find("line 10\n"), std::string::npos) << text;
}

TEST(FindingsReportOf, OnlyFinishedDiagnosticsAndQualityJobsAndNeverACrash) {
  EXPECT_FALSE(findingsReportOf(snapshot("diagnostics", "running", Json())));
  EXPECT_FALSE(findingsReportOf(snapshot("tests", "succeeded", Json::object())));
  EXPECT_FALSE(findingsReportOf(Json("not a snapshot")));
  // Odd shapes from a plug-in read as nothing, not as an exception.
  for (const char* odd : {R"({"kind":"diagnostics","status":"failed","result":"text"})",
                          R"({"kind":"diagnostics","status":"succeeded","result":{"diagnostics":{"a":1},"summary":[1]}})",
                          R"({"kind":"quality_scan","status":"succeeded","result":{"diagnostics":3,"tests":"x"}})",
                          R"({"kind":"diagnostics","status":"succeeded","result":{"diagnostics":[1,"x",null,{"range":7}]}})"}) {
    SCOPED_TRACE(odd);
    FindingsReport report = reportOf(parsed(odd));
    EXPECT_NO_THROW({
      findingsText(report, true);
      sarifLog({report});
      markNewFindings(report, parsed(R"([{"FirstSeenAt":1},"x"])"));
    });
  }
}

TEST(MarkNewFindings, FirstSeenByThisRunOnlyWhenTheRunWasRecorded) {
  Json diagnostics = Json::array({finding("a.go", "go-vet", "", "error", "old"), finding("b.go", "go-vet", "", "error", "new")});
  const std::string t0 = "2026-03-01T09:00:00.25+01:00";
  const std::string t1 = "2026-03-02T10:00:00.5+01:00";
  const std::string t2 = "2026-03-02T10:05:00.125+01:00";
  Json rows = Json::array({{{"Fingerprint", "old"}, {"FirstSeenAt", t1}, {"LastSeenAt", t2}},
                           {{"Fingerprint", "new"}, {"FirstSeenAt", t2}, {"LastSeenAt", t2}},
                           {{"Fingerprint", "elsewhere"}, {"FirstSeenAt", t0}, {"LastSeenAt", t0}}});
  FindingsReport recorded = reportOf(snapshot("diagnostics", "succeeded", runResult(diagnostics, 1)));
  markNewFindings(recorded, rows);
  EXPECT_TRUE(recorded.newKnown);
  EXPECT_EQ(recorded.newFingerprints, std::set<std::string>{"new"});

  // A checker that could not run records nothing, the others do: the row
  // of its finding ("stale", first seen by an earlier run and untouched
  // since) is not new, the row this run wrote is.
  Json partial = Json::array({finding("a.go", "go-vet", "", "error", "new"), finding("a.py", "ruff", "F401", "warning", "stale")});
  Json broken = runResult(partial, 1);
  broken["infrastructure_errors"] = Json::array({"python: ruff failed"});
  Json partialRows = Json::array({{{"Fingerprint", "stale"}, {"FirstSeenAt", t1}, {"LastSeenAt", t1}},
                                  {{"Fingerprint", "new"}, {"FirstSeenAt", t2}, {"LastSeenAt", t2}}});
  FindingsReport checkersFailed = reportOf(snapshot("diagnostics", "succeeded", broken));
  markNewFindings(checkersFailed, partialRows);
  EXPECT_EQ(checkersFailed.newFingerprints, std::set<std::string>{"new"});

  FindingsReport nothingNew = reportOf(snapshot("diagnostics", "succeeded", runResult(diagnostics, 0)));
  markNewFindings(nothingNew, rows);
  EXPECT_TRUE(nothingNew.newFingerprints.empty());
}

// "new", "error" and "any" cannot pass a run whose checkers did not all
// run: one line per checker failure, its first line only.
TEST(UncheckedVerdict, EveryCheckerThatCouldNotRunFailsTheFindingModes) {
  Json broken = runResult(Json::array(), 0);
  broken["infrastructure_errors"] =
      Json::array({"python: ruff is unavailable; call install_app", "go: command failed with exit code 2: # m\nvet: x"});
  FindingsReport unchecked = reportOf(snapshot("diagnostics", "failed", broken));
  FindingsReport scan = reportOf(snapshot("quality_scan", "succeeded", {{"diagnostics", broken}}));
  FindingsReport clean = reportOf(snapshot("diagnostics", "succeeded", runResult(Json::array(), 0)));
  const std::vector<std::string> bothLines = {
      "--fail-on new: a checker could not run: python: ruff is unavailable; call install_app (--allow-unchecked "
      "judges the checkers that ran)",
      "--fail-on new: a checker could not run: go: command failed with exit code 2: # m (--allow-unchecked judges "
      "the checkers that ran)"};
  EXPECT_EQ(uncheckedVerdict(FailOn::newFindings, {clean, unchecked}), bothLines);
  for (FailOn mode : {FailOn::newFindings, FailOn::errors, FailOn::any}) {
    EXPECT_EQ(uncheckedVerdict(mode, {scan}).size(), 2u);
    EXPECT_TRUE(uncheckedVerdict(mode, {clean}).empty());
  }
  EXPECT_EQ(uncheckedVerdict(FailOn::errors, {unchecked})[0].rfind("--fail-on error: a checker could not run: ", 0), 0u);
  EXPECT_EQ(uncheckedVerdict(FailOn::any, {unchecked})[0].rfind("--fail-on any: a checker could not run: ", 0), 0u);
  // The gate judges no findings; it stays as the scan decided.
  EXPECT_TRUE(uncheckedVerdict(FailOn::gate, {scan, unchecked}).empty());
  EXPECT_TRUE(uncheckedVerdict(FailOn::none, {unchecked}).empty());
  // The findings verdict itself is unchanged by them.
  EXPECT_EQ(failOnVerdict(FailOn::newFindings, {unchecked}), "");
}

TEST(FailOnVerdict, EachModeAgainstTheReports) {
  Json two = Json::array({finding("a.go", "go-vet", "", "error", "f1"), finding("b.go", "go-vet", "", "warning", "f2")});
  Json warningOnly = Json::array({finding("b.go", "go-vet", "", "warning", "f2")});
  FindingsReport fresh = reportOf(snapshot("diagnostics", "succeeded", runResult(two, 2)));
  FindingsReport old = reportOf(snapshot("diagnostics", "succeeded", runResult(two, 0)));
  FindingsReport warnings = reportOf(snapshot("diagnostics", "succeeded", runResult(warningOnly, 0)));
  FindingsReport clean = reportOf(snapshot("diagnostics", "succeeded", runResult(Json::array(), 0)));
  FindingsReport gateFailed = reportOf(snapshot("quality_scan", "failed", {{"diagnostics", runResult(two, 0)}}));
  FindingsReport gatePassed = reportOf(snapshot("quality_scan", "succeeded", {{"diagnostics", runResult(two, 0)}}));
  struct Case {
    FailOn mode;
    std::vector<FindingsReport> reports;
    std::string verdict;
  };
  const std::vector<Case> cases = {
      {FailOn::none, {fresh}, ""},
      {FailOn::newFindings, {fresh}, "--fail-on new: 2 new finding(s)"},
      {FailOn::newFindings, {old}, ""},
      {FailOn::errors, {old}, "--fail-on error: 1 error finding(s)"},
      {FailOn::errors, {warnings}, ""},
      {FailOn::any, {warnings}, "--fail-on any: 1 finding(s)"},
      {FailOn::any, {clean}, ""},
      {FailOn::gate, {gateFailed}, "--fail-on gate: the quality gate failed"},
      {FailOn::gate, {gatePassed}, ""},
      {FailOn::gate, {fresh}, "--fail-on gate: no finished quality scan to judge (follow it with --follow or "
                              "\"background\": false)"},
      {FailOn::any, {}, "--fail-on: no finished diagnostics run or quality scan to judge (follow it with --follow or "
                        "\"background\": false)"},
      {FailOn::newFindings, {old, fresh}, "--fail-on new: 2 new finding(s)"},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failOnVerdict(cases[i].mode, cases[i].reports), cases[i].verdict);
  }
  EXPECT_EQ(parseFailOn("gate"), FailOn::gate);
  EXPECT_FALSE(parseFailOn("warnings"));
}

TEST(SarifLog, RunsPerSourceRulesFromCodesAndRelativeLocations) {
  Json diagnostics = Json::array({finding("go/main.go", "go-vet", "unreachable", "error", "f1"),
                                  finding("go/sub dir/x.go", "go-vet", "unreachable", "warning", "f2"),
                                  finding("go/main_test.go", "go-test", "", "info", "f3")});
  FindingsReport report = reportOf(snapshot("diagnostics", "succeeded", runResult(diagnostics, 1)));
  report.newKnown = true;
  report.newFingerprints = {"f2"};
  Json log = sarifLog({report});
  EXPECT_EQ(log["version"], "2.1.0");
  ASSERT_EQ(log["runs"].size(), 2u);
  const Json& test = log["runs"][0];  // runs in source order
  const Json& vet = log["runs"][1];
  EXPECT_EQ(test["tool"]["driver"]["name"], "go-test");
  EXPECT_EQ(test["tool"]["driver"]["rules"], parsed(R"([{"id":"go-test"}])"));
  EXPECT_EQ(test["results"][0]["level"], "note");
  EXPECT_EQ(vet["tool"]["driver"]["rules"], parsed(R"([{"id":"unreachable"}])"));
  ASSERT_EQ(vet["results"].size(), 2u);
  EXPECT_EQ(vet["results"][1]["ruleIndex"], 0);
  EXPECT_EQ(vet["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file:///work/my%20project/");
  EXPECT_EQ(vet["results"][1]["locations"][0]["physicalLocation"],
            parsed(R"({"artifactLocation":{"uri":"go/sub%20dir/x.go","uriBaseId":"%SRCROOT%"},)"
                   R"("region":{"startLine":3,"startColumn":5,"endLine":3,"endColumn":9}})"));
  EXPECT_EQ(vet["results"][0]["baselineState"], "unchanged");
  EXPECT_EQ(vet["results"][1]["baselineState"], "new");
  EXPECT_EQ(vet["results"][1]["partialFingerprints"][std::string(sarifFingerprintKey)], "f2");

  // Unknown baseline: no state at all rather than a guess.
  report.newKnown = false;
  EXPECT_FALSE(sarifLog({report})["runs"][1]["results"][0].contains("baselineState"));
  // Nothing found: one empty run.
  Json empty = sarifLog({});
  ASSERT_EQ(empty["runs"].size(), 1u);
  EXPECT_EQ(empty["runs"][0]["results"], Json::array());
}

}  // namespace
}  // namespace host
