// commandResult in its JSON form, with its key order and omission rules, and
// the output cap that keeps that form within an answer.
#include <algorithm>

#include "devtools/core/answer_budget.h"
#include "devtools/core/command_runner.h"

namespace devtools {

int64_t answerOutputCap(size_t runs) {
  const size_t streams = 2 * std::max<size_t>(runs, 1);
  return static_cast<int64_t>(std::max<size_t>(answerBudget / 2 / streams / maxTextByteCost, 1));
}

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
