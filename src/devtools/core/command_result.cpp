// commandResult in its JSON form, with its key order and omission rules.
#include "devtools/core/command_runner.h"

namespace devtools {

void writeJson(base::JsonWriter& w, const commandResult& result) {
  w.beginObject();
  w.key("path");
  w.string(result.Path);
  w.key("args");
  w.stringList(result.Args);
  if (!result.Dir.empty()) {
    w.key("dir");
    w.string(result.Dir);
  }
  w.key("exit_code");
  w.number(result.ExitCode);
  if (!result.Stdout.empty()) {
    w.key("stdout");
    w.string(result.Stdout);
  }
  if (!result.Stderr.empty()) {
    w.key("stderr");
    w.string(result.Stderr);
  }
  w.key("duration_ms");
  w.number(static_cast<double>(result.DurationMS));
  // An empty map is left out like an absent one.
  if (result.Metadata && !result.Metadata->is_null() && !result.Metadata->empty()) {
    w.key("metadata");
    w.value(*result.Metadata);
  }
  w.endObject();
}

}  // namespace devtools
