// The workspace table: the last detection of each opened project root, one
// row per workspace id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "devtools/core/store.h"

namespace devtools {

// One row of workspace_records. Its JSON form leaves the detection out.
struct workspaceRecord {
  std::string ID{};
  std::string Root{};
  int64_t Generation = 0;
  std::string DetectionJSON{};
  base::Time LastOpenedAt{};
  base::Time LastModifiedAt{};
  bool operator==(const workspaceRecord&) const = default;
};

// {"id", "root", "generation", "last_opened_at", "last_modified_at"}.
void writeJson(base::JsonWriter& w, const workspaceRecord& record);
base::Json toJson(const workspaceRecord& record);

// Inserts or replaces the row of workspace `id`, with the current time as
// both last-opened and last-modified time. `detectionJSON` is the whole
// workspace state, already encoded.
base::Error saveWorkspace(developerStore& store, std::string_view id, std::string_view root, int64_t generation,
                          std::string_view detectionJSON);
// The row of workspace `id`; a missing row is an error of kind notFound.
base::Result<workspaceRecord> workspaceRecordByID(developerStore& store, std::string_view id);

}  // namespace devtools
