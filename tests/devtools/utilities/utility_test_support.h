// Calls run_utility the way the host does (arguments decoded from JSON text,
// so numbers arrive as doubles) and takes its answer apart.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/context.h"
#include "base/json.h"
#include "devtools/utilities/utility_operations.h"

namespace devtools::testing {

// The argument map of one call; `options` is JSON text ("" leaves it out).
inline base::Json utilityArgs(const std::string& domain, const std::string& operation, const std::string& input,
                              const std::string& options = "") {
  base::Json args = base::Json::object({{"domain", domain}, {"operation", operation}, {"input", input}});
  if (!options.empty()) {
    auto parsed = base::parseJson(options);
    EXPECT_TRUE(parsed.ok()) << options << ": " << parsed.error().text();
    if (parsed.ok()) args["options"] = *parsed;
  }
  return args;
}

inline pluginsdk::ToolOutcome callUtility(const base::Json& args) { return runUtility(base::background(), args); }

inline pluginsdk::ToolOutcome callUtility(const std::string& domain, const std::string& operation,
                                          const std::string& input, const std::string& options = "") {
  return callUtility(utilityArgs(domain, operation, input, options));
}

// The result record of a call that must succeed; null (and a test failure)
// otherwise.
inline base::Json recordOf(const pluginsdk::ToolOutcome& outcome) {
  EXPECT_FALSE(outcome.error) << outcome.error.text();
  if (outcome.error || !outcome.value || !outcome.value->Data) return base::Json();
  EXPECT_TRUE(outcome.value->Success);
  return *outcome.value->Data;
}

// The "output" member of a call that must succeed.
inline base::Json outputOf(const pluginsdk::ToolOutcome& outcome) {
  base::Json record = recordOf(outcome);
  EXPECT_TRUE(record.contains("output")) << record.dump();
  return record.contains("output") ? record["output"] : base::Json();
}

// The error text of a call that must fail, which then carries no result.
inline std::string errorOf(const pluginsdk::ToolOutcome& outcome) {
  EXPECT_TRUE(outcome.error) << "unexpected success";
  EXPECT_FALSE(outcome.value.has_value()) << "a failure carries no result record";
  return outcome.error.text();
}

}  // namespace devtools::testing
