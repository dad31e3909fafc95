// The merge of a run's findings (first of each fingerprint, sorted by path,
// line and message), the summary counts and the run result's JSON form.
#include <gtest/gtest.h>

#include "devtools/diagnostics/diagnostic_run.h"

namespace devtools {
namespace {

workspaceState workspace() {
  workspaceState ws;
  ws.ID = "ws";
  ws.Root = "/project";
  return ws;
}

// The range runs from column 1 to column 2 of one line and the code stays empty, so findings
// differ just in what a test passes.
diagnostic finding(const std::string& path, int64_t line, const std::string& message,
                   const std::string& severity = "error", const std::string& source = "go-test") {
  return newDiagnostic(workspace(), source, severity, "", message, path, line, 1, line, 2);
}

TEST(DiagnosticRunMerge, KeepsTheFirstOfEachFingerprintAndSorts) {
  // The first and third entries differ in line (3 and 30) and severity yet share a fingerprint, so
  // neither of these two values may feed into it.
  const std::vector<diagnostic> collected = {
      finding("b.go", 3, "same message"),
      finding("a.go", 10, "zeta"),
      finding("b.go", 30, "same message", "warning"),  // same fingerprint as the first: dropped
      finding("a.go", 2, "later line first"),
      finding("a.go", 10, "alpha"),
      finding("B.go", 1, "upper case sorts first"),
  };
  const std::vector<diagnostic> merged = dedupeAndSortDiagnostics(collected);
  ASSERT_EQ(merged.size(), 5u);
  std::vector<std::string> order;
  for (const auto& d : merged) order.push_back(d.Path + ":" + std::to_string(d.Range.Start.Line) + ":" + d.Message);
  // Paths compare by byte value, which puts "B" before "a"; lines compare as numbers, so 2
  // precedes 10; on equal path and line the message decides.
  EXPECT_EQ(order, (std::vector<std::string>{"B.go:1:upper case sorts first", "a.go:2:later line first",
                                             "a.go:10:alpha", "a.go:10:zeta", "b.go:3:same message"}));
  EXPECT_EQ(merged.back().Severity, "error");  // the one collected first
}

TEST(DiagnosticRunMerge, SummaryCountsBySeverity) {
  const auto summary = summarizeDiagnostics({finding("a", 1, "x"), finding("a", 2, "y", "warning"),
                                             finding("a", 3, "z", "info"), finding("a", 4, "w", "error")});
  EXPECT_EQ(summary, (std::map<std::string, int64_t>{{"errors", 2}, {"warnings", 1}, {"info", 1}, {"total", 4}}));
  // Without findings the four keys are still present with zero, so a reader need not test for
  // them.
  EXPECT_EQ(summarizeDiagnostics({}),
            (std::map<std::string, int64_t>{{"errors", 0}, {"warnings", 0}, {"info", 0}, {"total", 0}}));
}

TEST(DiagnosticRunMerge, ChecksAreRequestedByWordOrAll) {
  // An unknown word such as bogus does not spoil the known one beside it.
  EXPECT_TRUE(checkRequested({"lint", "bogus"}, "lint"));
  EXPECT_FALSE(checkRequested({"lint", "bogus"}, "format"));
  EXPECT_TRUE(checkRequested({"all"}, "test"));
  // Tests run on request: the default list leaves them out.
  EXPECT_FALSE(checkRequested(defaultDiagnosticChecks(), "test"));
  EXPECT_TRUE(checkRequested(defaultDiagnosticChecks(), "type"));
}

TEST(DiagnosticRunResultJson, EmptyRunWritesNullDiagnosticsAndLeavesTargetsOut) {
  diagnosticRunResult result;
  result.WorkspaceID = "ws";
  result.WorkspaceGeneration = 3;
  result.Summary = summarizeDiagnostics({});
  result.DurationMS = 12;
  result.Checks = {"lint"};
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, result);
  // The summary keys come out alphabetically because the counts sit in a std::map. The test sets
  // no status, so succeeded is the default.
  EXPECT_EQ(out,
            R"({"schema_version":"devtools.v1","workspace_id":"ws","workspace_generation":3,"status":"succeeded",)"
            R"("summary":{"errors":0,"info":0,"total":0,"warnings":0},"diagnostics":null,"new_count":0,)"
            R"("resolved_count":0,"duration_ms":12,"checks":["lint"]})");
  result.Targets = {"a.go"};
  result.Diagnostics = {finding("a.go", 1, "x")};
  // The first writer appended to this string, so it is emptied before a second writer uses it.
  out.clear();
  base::JsonWriter again(out);
  writeJson(again, result);
  // Once non-empty, targets is written directly before checks, which closes the object.
  EXPECT_NE(out.find(R"("targets":["a.go"],"checks":["lint"]})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("diagnostics":[{"id":")"), std::string::npos) << out;
}

}  // namespace
}  // namespace devtools
