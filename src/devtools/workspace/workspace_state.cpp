// The workspace record's JSON form.
#include "devtools/workspace/workspace_state.h"

namespace devtools {
namespace {

// Works for any item type that has a writeJson overload, which is looked up by the item's type. An
// empty list becomes null, not [], so readers of the JSON must accept both null and an array.
template <typename T>
void listOrNull(base::JsonWriter& w, const std::vector<T>& items) {
  if (items.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& item : items) writeJson(w, item);
  w.endArray();
}

}  // namespace

void writeJson(base::JsonWriter& w, const workspaceState& workspace) {
  w.beginObject();
  w.key("id");
  w.string(workspace.ID);
  w.key("root");
  w.string(workspace.Root);
  w.key("generation");
  // Passed as a double, exact for generations up to 2^53.
  w.number(static_cast<double>(workspace.Generation));
  w.key("languages");
  w.stringList(workspace.Languages);  // null when empty
  w.key("components");
  listOrNull(w, workspace.Components);
  w.key("tasks");
  listOrNull(w, workspace.Tasks);
  w.key("opened_at");
  w.string(base::formatRFC3339Local(workspace.OpenedAt));
  w.endObject();
}

}  // namespace devtools
