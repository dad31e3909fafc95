// The diagnostics history's rows: saving, listing open ones, resolving,
// and their JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/core/store.h"
#include "devtools/core/store_rows.h"
#include "devtools/diagnostics/diagnostic_history.h"
#include "devtools/core/store_fixture.h"

namespace devtools {
namespace {

using DiagnosticRecordsTest = storetest::storeTest;
using storetest::encoded;

// The id doubles as fingerprint and as part of the message, so rows with different ids differ in
// both. ResolvedAt stays unset, which makes the row an open one, and the two times lie half an
// hour apart so that swapping them would show.
diagnosticRecord finding(const std::string& id, const std::string& severity, const std::string& path, int64_t line) {
  diagnosticRecord r;
  r.ID = id;
  r.WorkspaceID = "ws";
  r.Source = "go vet";
  r.Severity = severity;
  r.Code = "printf";
  r.Message = "message of " + id;
  r.Path = path;
  r.Line = line;
  r.Column = 2;
  r.Fingerprint = id;
  r.FirstSeenAt = base::Time::fromUTC(2025, 3, 1, 12, 0, 0);
  r.LastSeenAt = base::Time::fromUTC(2025, 3, 1, 12, 30, 0);
  return r;
}

TEST_F(DiagnosticRecordsTest, DiagnosticRecordsSaveListAndResolve) {
  const std::vector<diagnosticRecord> rows = {
      finding("d1", "warning", "a.go", 3), finding("d2", "error", "b.go", 9), finding("d3", "error", "a.go", 10),
      finding("d4", "error", "a.go", 2),   finding("d5", "info", "c.go", 1),
  };
  for (const auto& r : rows) ASSERT_FALSE(saveDiagnosticRecord(*store_, r));
  diagnosticRecord other = finding("d6", "error", "a.go", 1);
  other.WorkspaceID = "other";
  ASSERT_FALSE(saveDiagnosticRecord(*store_, other));

  // The history update resolves findings inside its own transaction; do the same here.
  const base::Time resolvedAt = base::Time::fromUTC(2025, 3, 2);
  // A base::Error that tests false means success. A failed begin or resolve returns before the
  // commit, so the assertion sees that error.
  ASSERT_FALSE(store_->withConnection([&](sqlite::Database& db) -> base::Error {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx.ok()) return tx.error();
    if (auto err = diagnosticRows::resolveDiagnostic(db, "d5", resolvedAt)) return err;
    return tx->commit();
  }));

  auto open = openDiagnosticRecords(*store_, "ws");
  ASSERT_TRUE(open.ok()) << open.error().text();
  std::vector<std::string> ids;
  for (const auto& r : *open) ids.push_back(r.ID);
  // The errors d4 (a.go:2), d3 (a.go:10) and d2 (b.go:9) precede the warning d1; d5 is resolved
  // and d6 belongs to another workspace.
  EXPECT_EQ(ids, (std::vector<std::string>{"d4", "d3", "d2", "d1"}));  // severity, path, line
  EXPECT_EQ((*open)[0], rows[3]);

  auto resolved = diagnosticRecordByID(*store_, "d5");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->ResolvedAt, resolvedAt);
  // Resolving also moves LastSeenAt to the resolve time, while FirstSeenAt keeps its saved value.
  EXPECT_EQ(resolved->LastSeenAt, resolvedAt);
  EXPECT_EQ(resolved->FirstSeenAt, rows[4].FirstSeenAt);

  // Saving over a resolved row reopens it.
  diagnosticRecord reported = rows[4];
  // rows[4] is the in-memory copy without ResolvedAt; the new line number proves that the save
  // replaces stored fields and does not merely clear the mark.
  reported.Line = 40;
  ASSERT_FALSE(saveDiagnosticRecord(*store_, reported));
  EXPECT_EQ(*diagnosticRecordByID(*store_, "d5"), reported);
  EXPECT_EQ(openDiagnosticRecords(*store_, "ws")->size(), 5u);
}

TEST_F(DiagnosticRecordsTest, DiagnosticRecordJsonUsesFieldNamesInOrder) {
  diagnosticRecord r = finding("d1", "warning", "a.go", 3);
  // Formatting the expected times with the same function keeps the test independent of the
  // machine's time zone.
  const std::string first = base::formatRFC3339Local(r.FirstSeenAt);
  const std::string last = base::formatRFC3339Local(r.LastSeenAt);
  const std::string head = R"({"ID":"d1","WorkspaceID":"ws","Source":"go vet","Severity":"warning","Code":"printf",)"
                           R"("Message":"message of d1","Path":"a.go","Line":3,"Column":2,"Fingerprint":"d1",)"
                           R"("FirstSeenAt":")" + first + R"(","LastSeenAt":")" + last + R"(",)";
  EXPECT_EQ(encoded(r), head + R"("ResolvedAt":null})");
  r.ResolvedAt = base::Time::fromUTC(2025, 4, 1);
  EXPECT_EQ(encoded(r), head + R"("ResolvedAt":")" + base::formatRFC3339Local(*r.ResolvedAt) + R"("})");
  EXPECT_TRUE(toJson(finding("x", "info", "p", 1))["ResolvedAt"].is_null());
}

}  // namespace
}  // namespace devtools
