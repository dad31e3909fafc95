// When an automatic check's outcome is news, and the perception that says so.
#include "devtools/automation/diagnostic_perception.h"

#include <gtest/gtest.h>

#include "base/hash.h"

namespace devtools {
namespace {

// Builds check results by hand, passes them to diagnosticPerception and compares what comes back:
// no value, or a JSON message with text and raw data. One test walks a table of policies to see
// when a message appears, the other reads a whole message made from 40 findings. Nothing is run or
// stored, so the tests depend on neither order nor shared state. With findings at 0 the
// diagnostics field is null, not an empty array.
base::Json result(int errors, int warnings, int newCount, int resolvedCount, size_t findings = 0) {
  base::Json diagnostics = findings == 0 ? base::Json(nullptr) : base::Json::array();
  for (size_t i = 0; i < findings; i++) diagnostics.push_back(base::Json::object({{"line", static_cast<double>(i)}}));
  return base::Json::object({{"workspace_id", "ws1"},
                             {"workspace_generation", 3},
                             {"summary", base::Json::object({{"errors", errors}, {"warnings", warnings}})},
                             {"new_count", newCount},
                             {"resolved_count", resolvedCount},
                             {"diagnostics", diagnostics}});
}

TEST(DiagnosticPerceptionTest, PoliciesDecideWhatIsNews) {
  const checkTrigger trigger{"vexlin_tool", "edit", "call-1", "node-1"};
  // A text of nullopt means no message. Three errors with nothing new or resolved stay silent
  // under "changes" but not under "problems"; two resolved with no errors left do the opposite. An
  // empty result object reads as zero counts.
  struct {
    std::string policy;
    base::Json result;
    std::optional<std::string> text;
  } cases[] = {
      {"changes", result(3, 0, 0, 0), std::nullopt},
      {"problems", result(3, 0, 0, 0), "Developer Tools 自动检查完成：3 个错误，0 个警告。"},
      {"problems", result(0, 0, 0, 2), std::nullopt},
      {"changes", result(0, 0, 0, 2), "Developer Tools 自动检查完成：0 个错误，0 个警告，已解决 2 个问题。"},
      {"changes", result(1, 4, 1, 0), "Developer Tools 自动检查完成：1 个错误，4 个警告。"},
      {"always", result(0, 0, 0, 0), "Developer Tools 自动检查完成：0 个错误，0 个警告。"},
      {"unknown words mean changes", result(2, 0, 0, 0), std::nullopt},
      {"always", base::Json::object(), "Developer Tools 自动检查完成：0 个错误，0 个警告。"},
  };
  for (const auto& c : cases) {
    std::optional<base::Json> message = diagnosticPerception(c.result, trigger, c.policy);
    // Stops the test on a mismatch, because the text comparison below dereferences c.text, which
    // is empty in the silent rows.
    ASSERT_EQ(message.has_value(), c.text.has_value()) << c.policy << " " << c.result.dump();
    if (message) {
      EXPECT_EQ((*message)["text"], *c.text) << c.policy;
    }
  }
}

TEST(DiagnosticPerceptionTest, CarriesTheFirst25FindingsAndAStableUid) {
  const checkTrigger trigger{"filesystem", "edit", "", ""};
  // All 40 warnings count as new, so "changes" lets the message through, and 40 findings exceed
  // the 25 it carries.
  const base::Json checked = result(0, 40, 40, 0, 40);
  std::optional<base::Json> message = diagnosticPerception(checked, trigger, "changes");
  ASSERT_TRUE(message);
  const base::Json& raw = (*message)["raw_data"];
  ASSERT_EQ(raw["diagnostics"].size(), 25u);
  // Findings are numbered from 0, so 24.0 at index 24 shows the first 25 were kept in order.
  EXPECT_EQ(raw["diagnostics"][24]["line"], 24.0);
  EXPECT_EQ(raw["schema_version"], "devtools.perception.v1");
  EXPECT_EQ(raw["workspace_id"], "ws1");
  EXPECT_EQ(raw["workspace_generation"], 3);
  EXPECT_EQ(raw["summary"], checked["summary"]);
  EXPECT_EQ(raw["trigger"], base::Json::parse(R"({"kind": "filesystem", "tool_name": "edit", "call_id": "", "node_id": ""})"));
  // The hash takes in the full result with all 40 findings, not the shortened list in raw_data.
  EXPECT_EQ((*message)["message_uid"], "devtools:ws1:" + base::stableID({base::textForm(checked), "filesystem", ""}));
  for (const char* key : {"platform", "platform_user_id", "platform_chat_id", "message_type"}) {
    EXPECT_TRUE((*message)[key].is_string()) << key;
  }
  EXPECT_EQ((*message)["platform"], "developer-tools");
  EXPECT_EQ((*message)["platform_chat_id"], "diagnostics");

  // A list that is not one is copied unchanged; a missing one is null.
  base::Json odd = result(1, 0, 1, 0);
  odd["diagnostics"] = "not a list";
  EXPECT_EQ((*diagnosticPerception(odd, trigger, "always"))["raw_data"]["diagnostics"], "not a list");
  odd.erase("diagnostics");
  EXPECT_TRUE((*diagnosticPerception(odd, trigger, "always"))["raw_data"]["diagnostics"].is_null());
}

}  // namespace
}  // namespace devtools
