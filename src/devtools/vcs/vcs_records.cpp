// Status entries and commits in their JSON form, keys in declared order.
#include "devtools/vcs/git_output.h"

namespace devtools {
namespace {

void optionalText(base::JsonWriter& w, std::string_view key, const std::optional<std::string>& text) {
  if (!text) return;
  w.key(key);
  w.string(*text);
}

}  // namespace

void writeJson(base::JsonWriter& w, const statusEntry& entry) {
  w.beginObject();
  w.key("kind"); w.string(entry.Kind);
  optionalText(w, "value", entry.Value);
  optionalText(w, "xy", entry.XY);
  optionalText(w, "path", entry.Path);
  optionalText(w, "orig_path", entry.OrigPath);
  optionalText(w, "raw", entry.Raw);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const commitRecord& commit) {
  w.beginObject();
  w.key("hash"); w.string(commit.Hash);
  w.key("author"); w.string(commit.Author);
  w.key("email"); w.string(commit.Email);
  w.key("date"); w.string(commit.Date);
  w.key("subject"); w.string(commit.Subject);
  w.endObject();
}

}  // namespace devtools
