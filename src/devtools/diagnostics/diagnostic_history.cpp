// Replacing a workspace's open findings with what the clean checkers of a
// diagnostic run reported: findings reported again are refreshed, unknown
// ones are added as new, and open findings inside the run's scope (their
// path, and a source that ran cleanly over it) that it no longer reports are
// resolved. Rows are never deleted.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/time.h"
#include "devtools/diagnostics/diagnostic_history.h"

namespace devtools {
namespace {

// The statements a replacement repeats for every row, prepared once per
// transaction: preparing them per row costs more than the writes themselves
// on large runs.
class historyStatements {
 public:
  static base::Result<historyStatements> prepare(sqlite::Database& db) {
    // Inserts the row or overwrites every column of the row with its id (the
    // only unique key); in place, where INSERT OR REPLACE would delete and
    // re-insert it in every index.
    base::Result<sqlite::Statement> save = sqlite::Statement::prepare(
        db,
        "INSERT INTO \"diagnostic_records\" (\"id\", \"workspace_id\", \"source\", \"severity\", \"code\", "
        "\"message\", \"path\", \"line\", \"column\", \"fingerprint\", \"first_seen_at\", \"last_seen_at\", "
        "\"resolved_at\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL) "
        "ON CONFLICT (\"id\") DO UPDATE SET \"workspace_id\" = excluded.\"workspace_id\", "
        "\"source\" = excluded.\"source\", \"severity\" = excluded.\"severity\", \"code\" = excluded.\"code\", "
        "\"message\" = excluded.\"message\", \"path\" = excluded.\"path\", \"line\" = excluded.\"line\", "
        "\"column\" = excluded.\"column\", \"fingerprint\" = excluded.\"fingerprint\", "
        "\"first_seen_at\" = excluded.\"first_seen_at\", \"last_seen_at\" = excluded.\"last_seen_at\", "
        "\"resolved_at\" = NULL");
    if (!save.ok()) return save.error();
    // For an open row reported again whose other columns already hold the
    // finding's values (those its fingerprint is made of): leaving them and
    // their indexes alone is the same as overwriting them, and cheaper.
    base::Result<sqlite::Statement> refresh = sqlite::Statement::prepare(
        db,
        "UPDATE \"diagnostic_records\" SET \"severity\" = ?, \"path\" = ?, \"line\" = ?, \"column\" = ?, "
        "\"first_seen_at\" = ?, \"last_seen_at\" = ?, \"resolved_at\" = NULL WHERE \"id\" = ?");
    if (!refresh.ok()) return refresh.error();
    base::Result<sqlite::Statement> resolve = sqlite::Statement::prepare(
        db, "UPDATE \"diagnostic_records\" SET \"resolved_at\" = ?, \"last_seen_at\" = ? WHERE \"id\" = ?");
    if (!resolve.ok()) return resolve.error();
    return historyStatements(std::move(*save), std::move(*refresh), std::move(*resolve));
  }

  // Saves the finding as an open row, every column written.
  base::Error save(std::string_view workspaceID, const diagnostic& d, std::string_view firstSeen,
                   std::string_view now) {
    save_.reset();
    save_.bindText(1, d.ID)
        .bindText(2, workspaceID)
        .bindText(3, d.Source)
        .bindText(4, d.Severity)
        .bindText(5, d.Code)
        .bindText(6, d.Message)
        .bindText(7, d.Path)
        .bindInt(8, d.Range.Start.Line)
        .bindInt(9, d.Range.Start.Column)
        .bindText(10, d.Fingerprint)
        .bindText(11, firstSeen)
        .bindText(12, now);
    return save_.run();
  }

  // Refreshes an open row for which sameIdentity holds.
  base::Error refresh(const diagnostic& d, std::string_view firstSeen, std::string_view now) {
    refresh_.reset();
    refresh_.bindText(1, d.Severity)
        .bindText(2, d.Path)
        .bindInt(3, d.Range.Start.Line)
        .bindInt(4, d.Range.Start.Column)
        .bindText(5, firstSeen)
        .bindText(6, now)
        .bindText(7, d.ID);
    return refresh_.run();
  }

  base::Error resolve(std::string_view id, std::string_view now) {
    resolve_.reset();
    resolve_.bindText(1, now).bindText(2, now).bindText(3, id);
    return resolve_.run();
  }

 private:
  historyStatements(sqlite::Statement save, sqlite::Statement refresh, sqlite::Statement resolve)
      : save_(std::move(save)), refresh_(std::move(refresh)), resolve_(std::move(resolve)) {}

  sqlite::Statement save_;
  sqlite::Statement refresh_;
  sqlite::Statement resolve_;
};

// Whether the open row already holds every column of the finding that a
// refresh leaves untouched.
bool sameIdentity(const diagnosticRecord& row, std::string_view workspaceID, const diagnostic& d) {
  return row.ID == d.ID && row.WorkspaceID == workspaceID && row.Source == d.Source && row.Code == d.Code &&
         row.Message == d.Message && row.Fingerprint == d.Fingerprint;
}

// Database text of the first-seen times of refreshed rows. Rows opened by
// the same run share one time, so the last one formatted is kept.
class timeTexts {
 public:
  const std::string& of(base::Time t) {
    if (!valid_ || t != time_) {
      time_ = t;
      text_ = base::formatDatabaseTime(t);
      valid_ = true;
    }
    return text_;
  }

 private:
  bool valid_ = false;
  base::Time time_{};
  std::string text_{};
};

}  // namespace

base::Result<diagnosticReplacement> replaceDiagnostics(developerStore& store, std::string_view workspaceID,
                                                       const std::vector<diagnostic>& diagnostics,
                                                       const diagnosticRunScope& scope) {
  // Read before the transaction: overlapping runs of one workspace may both
  // count a finding, and the later transaction's values stand.
  std::vector<diagnosticRecord> open;
  base::Error readErr = store.withConnection([&](sqlite::Database& db) -> base::Error {
    base::Result<std::vector<diagnosticRecord>> rows = diagnosticRows::openDiagnostics(db, workspaceID);
    if (!rows.ok()) return rows.error();
    open = std::move(*rows);
    return {};
  });
  if (readErr) return readErr;

  // Each open row, and whether it lies in the run's scope.
  std::unordered_map<std::string_view, std::pair<const diagnosticRecord*, bool>> openByFingerprint;
  openByFingerprint.reserve(open.size());
  std::vector<const diagnosticRecord*> inScope;
  for (const diagnosticRecord& row : open) {
    const bool covered = scopeCovers(scope, row.Source, row.Path);
    openByFingerprint.emplace(row.Fingerprint, std::make_pair(&row, covered));
    if (covered) inScope.push_back(&row);
  }

  const base::Time now = base::Time::now();
  const std::string nowText = base::formatDatabaseTime(now);

  int64_t newCount = 0;
  int64_t reseen = 0;
  base::Error err = store.withConnection([&](sqlite::Database& db) -> base::Error {
    base::Result<sqlite::Transaction> tx = sqlite::Transaction::begin(db);
    if (!tx.ok()) return tx.error();
    base::Result<historyStatements> statements = historyStatements::prepare(db);
    if (!statements.ok()) return statements.error();

    std::unordered_set<std::string_view> seen;
    seen.reserve(diagnostics.size());
    timeTexts firstSeenTexts;
    for (const diagnostic& d : diagnostics) {
      seen.insert(d.Fingerprint);
      auto found = openByFingerprint.find(d.Fingerprint);
      base::Error saveErr;
      if (found == openByFingerprint.end()) {
        ++newCount;  // never seen, or resolved before: its row starts over
        saveErr = statements->save(workspaceID, d, nowText, nowText);
      } else {
        const auto& [openRow, covered] = found->second;
        const diagnosticRecord& row = *openRow;
        if (covered) ++reseen;
        const std::string& firstSeen = firstSeenTexts.of(row.FirstSeenAt);
        saveErr = sameIdentity(row, workspaceID, d) ? statements->refresh(d, firstSeen, nowText)
                                                    : statements->save(workspaceID, d, firstSeen, nowText);
      }
      if (saveErr) return saveErr;
    }
    for (const diagnosticRecord* row : inScope) {
      if (seen.contains(row->Fingerprint)) continue;
      if (base::Error resolveErr = statements->resolve(row->ID, nowText)) return resolveErr;
    }
    return tx->commit();
  });
  if (err) return err;

  const auto inScopeCount = static_cast<int64_t>(inScope.size());
  return diagnosticReplacement{newCount, inScopeCount > reseen ? inScopeCount - reseen : 0};
}

}  // namespace devtools
