/*
 * Decides whether a finished check is worth reporting and, if so, builds the message for the host.
 * The counts are read from the result first, the policy is applied to them, and only then are the
 * text, the identifier and the raw data put together from the same values. It keeps no state, so
 * the outcome depends on the arguments alone.
 */
#include "devtools/automation/diagnostic_perception.h"

#include <fmt/format.h>

#include "base/hash.h"
#include "devtools/core/argument_readers.h"

namespace devtools {
namespace {

// Anything but an object counts as zero, so a result without a summary reads as 0 errors and 0
// warnings.
int64_t count(const base::Json& map, const char* key) {
  return map.is_object() ? intValue(map, key, 0) : 0;
}

// The caller makes sure that the result is an object. With the limit of 25, a list of 40 is cut to
// its first 25 entries, while a shorter list or a value that is no array is passed on as it is.
base::Json firstDiagnostics(const base::Json& result) {
  if (!result.contains("diagnostics")) return nullptr;
  const base::Json& all = result["diagnostics"];
  if (!all.is_array() || all.size() <= perceptionDiagnosticsLimit) return all;
  base::Json first = base::Json::array();
  for (size_t i = 0; i < perceptionDiagnosticsLimit; i++) first.push_back(all[i]);
  return first;
}

}  // namespace

std::optional<base::Json> diagnosticPerception(const base::Json& result, const checkTrigger& trigger,
                                               const std::string& policy) {
  const base::Json summary = result.is_object() ? result.value("summary", base::Json()) : base::Json();
  const int64_t errors = count(summary, "errors");
  const int64_t warnings = count(summary, "warnings");
  const int64_t newCount = count(result, "new_count");
  const int64_t resolvedCount = count(result, "resolved_count");
  bool news = false;
  if (policy == "always") {
    news = true;
  } else if (policy == "problems") {
    news = errors + warnings > 0;
  } else {
    // With 3 errors but nothing new or resolved this stays silent, where "problems" would report.
    // With no findings left and 2 resolved it is the other way round.
    news = newCount > 0 || resolvedCount > 0;
  }
  if (!news) return std::nullopt;

  std::string text = fmt::format("Developer Tools 自动检查完成：{} 个错误，{} 个警告", errors, warnings);
  if (resolvedCount >= 1) text += fmt::format("，已解决 {} 个问题", resolvedCount);
  text += "。";
  const std::string workspaceID = result.is_object() ? stringValue(result, "workspace_id", "") : "";
  // Built from the whole result, not the shortened list. The trigger's tool name and node do not
  // enter it, so outcomes that differ only in those are not told apart.
  const std::string uid =
      "devtools:" + workspaceID + ":" + base::stableID({base::textForm(result), trigger.kind, trigger.callID});
  base::Json raw = base::Json::object();
  raw["schema_version"] = "devtools.perception.v1";
  raw["event"] = "diagnostics.completed";
  // Passed on as found, or null when missing, unlike the identifier above, which uses an empty
  // string.
  raw["workspace_id"] = result.is_object() ? result.value("workspace_id", base::Json()) : base::Json();
  raw["workspace_generation"] = result.is_object() ? result.value("workspace_generation", base::Json()) : base::Json();
  raw["summary"] = summary.is_object() ? summary : base::Json(nullptr);
  raw["new_count"] = static_cast<double>(newCount);
  raw["resolved_count"] = static_cast<double>(resolvedCount);
  raw["diagnostics"] = result.is_object() ? firstDiagnostics(result) : base::Json(nullptr);
  raw["trigger"] = base::Json::object(
      {{"kind", trigger.kind}, {"tool_name", trigger.toolName}, {"call_id", trigger.callID}, {"node_id", trigger.nodeID}});
  return base::Json::object({{"platform", "developer-tools"},
                             {"platform_user_id", "application"},
                             {"platform_chat_id", "diagnostics"},
                             {"text", text},
                             {"content", text},
                             {"message_type", "text"},
                             {"message_uid", uid},
                             {"raw_data", std::move(raw)}});
}

}  // namespace devtools
