// The diagnostics history on a real database file: runs that add, refresh
// and resolve findings, scopes that limit what a run may resolve, findings
// reported again after being resolved, and a replacement that fails halfway
// leaving the history as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "base/time.h"
#include "devtools/core/store.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/diagnostics/diagnostic_history.h"
#include "devtools/core/store_fixture.h"

namespace devtools {
namespace {

using storetest::execOrFail;
using storetest::openStore;
using storetest::queryRows;
using storetest::rawConnection;
using storetest::TempDir;

// A finding as a checker run reports it, fingerprinted as runs do.
diagnostic finding(const std::string& workspaceID, const std::string& path, const std::string& message,
                   int64_t line = 3, const std::string& severity = "error") {
  diagnostic d;
  d.Source = "go-vet";
  d.Severity = severity;
  d.Code = "printf";
  d.Message = message;
  d.Path = path;
  d.AbsolutePath = "/work/project/" + path;
  d.Range = {{line, 5}, {line, 9}};
  d.Fingerprint = base::stableID({workspaceID, d.Source, d.Code, path, message});
  d.ID = d.Fingerprint;
  return d;
}

// The scope of a run whose go vet ran cleanly over the one component, at
// the workspace root, covering `paths`.
diagnosticRunScope vetRun(std::vector<std::string> paths = {}) { return {std::move(paths), {{"", {"go-vet"}, {}}}}; }

// Waits until the clock has passed `t`, so that the next run's time differs.
void waitPast(base::Time t) {
  while (base::Time::now() <= t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class DiagnosticHistoryTest : public ::testing::Test {
 protected:
  diagnosticReplacement replace(const std::vector<diagnostic>& found, const std::vector<std::string>& scope = {},
                                const std::string& workspaceID = "") {
    auto result = replaceDiagnostics(*store, workspaceID.empty() ? ws : workspaceID, found, vetRun(scope));
    if (!result.ok()) {
      ADD_FAILURE() << "replaceDiagnostics: " << result.error().text();
      return {-1, -1};
    }
    return *result;
  }

  diagnosticRecord row(const diagnostic& d) {
    auto record = diagnosticRecordByID(*store, d.ID);
    if (!record.ok()) {
      ADD_FAILURE() << "no row for " << d.Path << ": " << record.error().text();
      return {};
    }
    return *record;
  }

  std::set<std::string> openPaths(const std::string& workspaceID = "") {
    auto rows = openDiagnosticRecords(*store, workspaceID.empty() ? ws : workspaceID);
    if (!rows.ok()) {
      ADD_FAILURE() << rows.error().text();
      return {};
    }
    std::set<std::string> paths;
    for (const diagnosticRecord& r : *rows) paths.insert(r.Path);
    return paths;
  }

  // Every column of every row, as SQLite holds it.
  std::vector<std::vector<std::string>> table() {
    auto raw = rawConnection(store->dbPath());
    return queryRows(raw, "SELECT * FROM diagnostic_records ORDER BY id");
  }

  TempDir dir;
  std::shared_ptr<developerStore> store = openStore(dir.path());
  const std::string ws = base::stableID({"/work/project"});
  const diagnostic a1 = finding(ws, "a.go", "unused variable x");
  const diagnostic b1 = finding(ws, "b.go", "possible misuse of format");
  const diagnostic c1 = finding(ws, "pkg/c.go", "unreachable code", 10, "warning");
};

TEST_F(DiagnosticHistoryTest, FirstRunAddsEveryFindingAsNewAndOpen) {
  ASSERT_NE(store, nullptr);
  const base::Time before = base::Time::now();
  const diagnosticReplacement result = replace({a1, b1, c1});
  EXPECT_EQ(result.NewCount, 3);
  EXPECT_EQ(result.ResolvedCount, 0);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"a.go", "b.go", "pkg/c.go"}));

  const diagnosticRecord c = row(c1);
  EXPECT_EQ(c.ID, c1.Fingerprint);
  EXPECT_EQ(c.WorkspaceID, ws);
  EXPECT_EQ(c.Source, "go-vet");
  EXPECT_EQ(c.Severity, "warning");
  EXPECT_EQ(c.Code, "printf");
  EXPECT_EQ(c.Message, "unreachable code");
  EXPECT_EQ(c.Path, "pkg/c.go");
  EXPECT_EQ(c.Line, 10);
  EXPECT_EQ(c.Column, 5);
  EXPECT_EQ(c.Fingerprint, c1.Fingerprint);
  EXPECT_FALSE(c.ResolvedAt.has_value());
  EXPECT_GE(c.FirstSeenAt, before);
  // One time for the whole run.
  for (const diagnostic& d : {a1, b1, c1}) {
    const diagnosticRecord r = row(d);
    EXPECT_EQ(r.FirstSeenAt, c.FirstSeenAt) << d.Path;
    EXPECT_EQ(r.LastSeenAt, c.FirstSeenAt) << d.Path;
  }
}

TEST_F(DiagnosticHistoryTest, ReportedAgainRefreshesLastSeenAndKeepsFirstSeen) {
  ASSERT_NE(store, nullptr);
  replace({a1, b1, c1});
  const diagnosticRecord firstA = row(a1);
  waitPast(firstA.LastSeenAt);

  // a1 moved down its file and became a warning: same fingerprint, same row.
  diagnostic moved = finding(ws, "a.go", "unused variable x", 42, "warning");
  ASSERT_EQ(moved.Fingerprint, a1.Fingerprint);
  const diagnosticReplacement result = replace({moved, b1, c1});
  EXPECT_EQ(result.NewCount, 0);
  EXPECT_EQ(result.ResolvedCount, 0);

  for (const diagnostic& d : {a1, b1, c1}) {
    const diagnosticRecord r = row(d);
    EXPECT_EQ(r.FirstSeenAt, firstA.FirstSeenAt) << d.Path;
    EXPECT_GT(r.LastSeenAt, firstA.LastSeenAt) << d.Path;
    EXPECT_FALSE(r.ResolvedAt.has_value()) << d.Path;
  }
  const diagnosticRecord a = row(a1);
  EXPECT_EQ(a.Line, 42);
  EXPECT_EQ(a.Severity, "warning");
  EXPECT_EQ(table().size(), 3u);
}

TEST_F(DiagnosticHistoryTest, TargetedRunResolvesOnlyItsFile) {
  ASSERT_NE(store, nullptr);
  replace({a1, b1});
  const diagnosticRecord firstB = row(b1);
  waitPast(firstB.LastSeenAt);

  const diagnosticReplacement result = replace({}, {"a.go"});
  EXPECT_EQ(result.NewCount, 0);
  EXPECT_EQ(result.ResolvedCount, 1);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"b.go"}));

  const diagnosticRecord a = row(a1);
  ASSERT_TRUE(a.ResolvedAt.has_value());
  EXPECT_GT(*a.ResolvedAt, firstB.LastSeenAt);
  EXPECT_EQ(a.LastSeenAt, *a.ResolvedAt);
  EXPECT_EQ(a.FirstSeenAt, firstB.FirstSeenAt);
  EXPECT_EQ(row(b1), firstB);  // untouched
}

// Which open findings an empty run resolves, for each scope.
TEST_F(DiagnosticHistoryTest, ScopeDecidesWhichOpenFindingsAreResolved) {
  ASSERT_NE(store, nullptr);
  const std::vector<std::string> paths = {"a.go", "pkg/x.go", "pkg/sub/y.go", "pkgs/z.go", "README.md"};
  struct Case {
    std::vector<std::string> scope;
    std::set<std::string> resolved;
  };
  const std::vector<Case> cases = {
      {{}, {"a.go", "pkg/x.go", "pkg/sub/y.go", "pkgs/z.go", "README.md"}},
      {{""}, {"a.go", "pkg/x.go", "pkg/sub/y.go", "pkgs/z.go", "README.md"}},
      {{"pkg/x.go", ""}, {"a.go", "pkg/x.go", "pkg/sub/y.go", "pkgs/z.go", "README.md"}},
      {{"a.go"}, {"a.go"}},
      {{"pkg/"}, {"pkg/x.go", "pkg/sub/y.go"}},
      {{"pkg/sub/"}, {"pkg/sub/y.go"}},
      {{"a.go", "pkgs/"}, {"a.go", "pkgs/z.go"}},
      {{"pkg"}, {}},      // no slash: only a path that is exactly "pkg"
      {{"A.go"}, {}},     // letter case counts
      {{"gone.go"}, {}},  // a file with no findings
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string workspaceID = base::stableID({"/work/scope", std::to_string(i)});
    std::vector<diagnostic> found;
    for (const std::string& path : paths) found.push_back(finding(workspaceID, path, "finding in " + path));
    EXPECT_EQ(replace(found, {}, workspaceID).NewCount, 5) << "case " << i;

    const diagnosticReplacement result = replace({}, c.scope, workspaceID);
    EXPECT_EQ(result.NewCount, 0) << "case " << i;
    EXPECT_EQ(result.ResolvedCount, static_cast<int64_t>(c.resolved.size())) << "case " << i;
    std::set<std::string> stillOpen;
    for (const std::string& path : paths) {
      if (!c.resolved.contains(path)) stillOpen.insert(path);
    }
    EXPECT_EQ(openPaths(workspaceID), stillOpen) << "case " << i;
  }
}

TEST_F(DiagnosticHistoryTest, ResolvedFindingReportedAgainCountsAsNew) {
  ASSERT_NE(store, nullptr);
  replace({a1, b1});
  const diagnosticRecord first = row(a1);
  waitPast(first.LastSeenAt);
  const diagnosticReplacement cleared = replace({}, {});
  EXPECT_EQ(cleared.NewCount, 0);
  EXPECT_EQ(cleared.ResolvedCount, 2);
  EXPECT_TRUE(openPaths().empty());
  const diagnosticRecord resolved = row(a1);
  ASSERT_TRUE(resolved.ResolvedAt.has_value());
  waitPast(*resolved.ResolvedAt);

  const diagnosticReplacement again = replace({a1}, {});
  EXPECT_EQ(again.NewCount, 1);
  EXPECT_EQ(again.ResolvedCount, 0);
  const diagnosticRecord reopened = row(a1);
  EXPECT_FALSE(reopened.ResolvedAt.has_value());
  EXPECT_GT(reopened.FirstSeenAt, *resolved.ResolvedAt);
  EXPECT_EQ(reopened.LastSeenAt, reopened.FirstSeenAt);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"a.go"}));
  EXPECT_EQ(table().size(), 2u);  // rows are reused, never deleted
}

TEST_F(DiagnosticHistoryTest, FindingsOutsideTheScopeAreSavedButNeverResolved) {
  ASSERT_NE(store, nullptr);
  replace({a1, b1, c1});
  const diagnosticRecord firstB = row(b1);
  waitPast(firstB.LastSeenAt);

  // A run on a.go that no longer reports a1 but reports b1 again and a new
  // finding in d.go, both outside its scope; c1 is not reported.
  const diagnostic d1 = finding(ws, "d.go", "test failed");
  const diagnosticReplacement result = replace({b1, d1}, {"a.go"});
  EXPECT_EQ(result.NewCount, 1);
  EXPECT_EQ(result.ResolvedCount, 1);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"b.go", "d.go", "pkg/c.go"}));

  const diagnosticRecord b = row(b1);
  EXPECT_EQ(b.FirstSeenAt, firstB.FirstSeenAt);
  EXPECT_GT(b.LastSeenAt, firstB.LastSeenAt);
  const diagnosticRecord d = row(d1);
  EXPECT_EQ(d.FirstSeenAt, b.LastSeenAt);
  EXPECT_EQ(row(c1).LastSeenAt, firstB.LastSeenAt);

  // A finding re-seen outside the scope does not offset one resolved inside.
  const diagnosticReplacement second = replace({c1}, {"b.go"});
  EXPECT_EQ(second.NewCount, 0);
  EXPECT_EQ(second.ResolvedCount, 1);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"d.go", "pkg/c.go"}));
}

// Open findings of sources that did not run cleanly over their path are
// neither resolved nor refreshed, and do not count: a format run leaves
// go vet's findings alone, and a go vet that failed in the nested module
// leaves that module's.
TEST_F(DiagnosticHistoryTest, ARunResolvesOnlyWhatItsCleanCheckersLookedFor) {
  ASSERT_NE(store, nullptr);
  auto of = [&](const std::string& source, const std::string& path) {
    diagnostic d = finding(ws, path, source + " finding");
    d.Source = source;
    d.Fingerprint = base::stableID({ws, d.Source, d.Code, path, d.Message});
    d.ID = d.Fingerprint;
    return d;
  };
  const diagnostic vetRoot = of("go-vet", "main.go");
  const diagnostic vetNested = of("go-vet", "tools/x.go");
  const diagnostic fmtRoot = of("gofmt", "main.go");
  const diagnostic fmtNested = of("gofmt", "tools/x.go");
  const diagnosticRunScope everything = {{}, {{"", {"go-vet", "gofmt"}, {}}, {"tools/", {"go-vet", "gofmt"}, {}}}};
  auto result = replaceDiagnostics(*store, ws, {vetRoot, vetNested, fmtRoot, fmtNested}, everything);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->NewCount, 4);
  const diagnosticRecord vetBefore = row(vetRoot);
  waitPast(vetBefore.LastSeenAt);

  // gofmt alone ran (everything is formatted now), and go vet failed in
  // tools/ while the root's still reports its finding.
  const diagnosticRunScope formatOnly = {{}, {{"", {"gofmt"}, {}}, {"tools/", {"gofmt"}, {}}}};
  result = replaceDiagnostics(*store, ws, {}, formatOnly);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->NewCount, 0);
  EXPECT_EQ(result->ResolvedCount, 2);
  EXPECT_EQ(row(vetRoot), vetBefore);  // not even refreshed
  EXPECT_FALSE(row(vetNested).ResolvedAt.has_value());
  EXPECT_TRUE(row(fmtRoot).ResolvedAt.has_value());
  EXPECT_TRUE(row(fmtNested).ResolvedAt.has_value());

  const diagnosticRunScope vetFailedInTools = {{}, {{"", {"go-vet"}, {}}, {"tools/", {}, {"go-vet"}}}};
  result = replaceDiagnostics(*store, ws, {}, vetFailedInTools);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->ResolvedCount, 1);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"tools/x.go"}));
}

// Saving a finding overwrites every column of its row, even columns an open
// row with the same fingerprint holds differently (a row written by other
// means); its first-seen time stays.
TEST_F(DiagnosticHistoryTest, ReportedAgainOverwritesEveryColumnOfTheRow) {
  ASSERT_NE(store, nullptr);
  diagnosticRecord stale;
  stale.ID = a1.ID;
  stale.WorkspaceID = ws;
  stale.Source = "stale-source";
  stale.Severity = "info";
  stale.Code = "stale-code";
  stale.Message = "stale message";
  stale.Path = "a.go";
  stale.Line = 1;
  stale.Column = 1;
  stale.Fingerprint = a1.Fingerprint;
  stale.FirstSeenAt = base::Time::fromUTC(2024, 1, 2, 3, 4, 5, 600);
  stale.LastSeenAt = stale.FirstSeenAt;
  ASSERT_FALSE(saveDiagnosticRecord(*store, stale));

  const diagnosticReplacement result = replace({a1}, {});
  EXPECT_EQ(result.NewCount, 0);
  EXPECT_EQ(result.ResolvedCount, 0);
  const diagnosticRecord a = row(a1);
  EXPECT_EQ(a.Source, a1.Source);
  EXPECT_EQ(a.Severity, a1.Severity);
  EXPECT_EQ(a.Code, a1.Code);
  EXPECT_EQ(a.Message, a1.Message);
  EXPECT_EQ(a.Line, 3);
  EXPECT_EQ(a.Column, 5);
  EXPECT_EQ(a.FirstSeenAt, stale.FirstSeenAt);
  EXPECT_GT(a.LastSeenAt, stale.LastSeenAt);
}

TEST_F(DiagnosticHistoryTest, WorkspacesKeepSeparateHistories) {
  ASSERT_NE(store, nullptr);
  const std::string other = base::stableID({"/work/other"});
  replace({a1});
  replace({finding(other, "a.go", "unused variable x")}, {}, other);
  const diagnosticReplacement result = replace({}, {}, other);
  EXPECT_EQ(result.ResolvedCount, 1);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"a.go"}));
  EXPECT_TRUE(openPaths(other).empty());
}

// A statement that fails inside the transaction, forced by a trigger that a
// second connection adds: at the insert of a new finding, and at the
// resolution of an old one after every save went through.
TEST_F(DiagnosticHistoryTest, FailedReplacementLeavesTheHistoryUnchanged) {
  ASSERT_NE(store, nullptr);
  const diagnostic d1 = finding(ws, "d.go", "new finding");
  const diagnostic movedA = finding(ws, "a.go", "unused variable x", 99, "info");
  const std::vector<std::string> triggers = {
      "CREATE TRIGGER fail_replace BEFORE INSERT ON diagnostic_records WHEN NEW.id = '" + d1.ID +
          "' BEGIN SELECT RAISE(ABORT, 'blocked by test'); END",
      "CREATE TRIGGER fail_replace BEFORE UPDATE ON diagnostic_records WHEN NEW.resolved_at IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END",
  };
  replace({a1, b1, c1});
  const auto before = table();
  ASSERT_EQ(before.size(), 3u);

  auto raw = rawConnection(store->dbPath());
  for (const std::string& trigger : triggers) {
    execOrFail(raw, trigger.c_str());
    auto result = replaceDiagnostics(*store, ws, {movedA, d1}, vetRun());
    ASSERT_FALSE(result.ok()) << trigger;
    EXPECT_NE(result.error().text().find("blocked by test"), std::string::npos) << result.error().text();
    EXPECT_EQ(table(), before) << trigger;
    execOrFail(raw, "DROP TRIGGER fail_replace");
  }

  // Nothing of the failed attempts stuck: the same run now counts in full.
  const diagnosticReplacement result = replace({movedA, d1}, {});
  EXPECT_EQ(result.NewCount, 1);
  EXPECT_EQ(result.ResolvedCount, 2);
  EXPECT_EQ(row(a1).Line, 99);
  EXPECT_EQ(openPaths(), (std::set<std::string>{"a.go", "d.go"}));
}

TEST_F(DiagnosticHistoryTest, ClosedStoreFailsWithoutCounts) {
  ASSERT_NE(store, nullptr);
  ASSERT_FALSE(store->close());
  auto result = replaceDiagnostics(*store, ws, {a1}, vetRun());
  EXPECT_FALSE(result.ok());
}

}  // namespace
}  // namespace devtools
