// Telling a package manager's JSON report from its failure printed as
// JSON, on the shapes npm, pnpm and yarn print.
#include "devtools/projectdeps/json_report.h"

#include <gtest/gtest.h>

#include <string>

namespace devtools {
namespace {

TEST(JsonReportTest, ReportsAreToldFromFailures) {
  struct Case {
    std::string name;
    std::string output;
    bool report;
  } cases[] = {
      {"npm outdated",
       "{\n  \"is-number\": {\n    \"current\": \"6.0.0\",\n    \"wanted\": \"6.0.0\",\n    \"latest\": \"7.0.0\"\n  }\n}\n",
       true},
      {"nothing outdated", "{}\n", true},
      {"a package named error",
       R"({"error": {"current": "1.0.0", "wanted": "1.0.0", "latest": "2.0.0", "location": "node_modules/error"}})",
       true},
      {"pnpm outdated", R"({"left-pad": {"current": "1.0.0", "latest": "1.3.0", "wanted": "1.0.0"}})", true},
      {"yarn outdated",
       "{\"type\":\"info\",\"data\":\"Color legend\"}\n"
       "{\"type\":\"table\",\"data\":{\"head\":[\"Package\"],\"body\":[[\"left-pad\"]]}}\n",
       true},
      {"a list", "[{\"name\": \"a\"}]", true},
      {"npm's failure",
       "{\n  \"error\": {\n    \"code\": \"ECONNREFUSED\",\n    \"summary\": \"FetchError: request failed\",\n"
       "    \"detail\": \"\"\n  }\n}\n",
       false},
      {"a failure with a summary only", R"({"error": {"summary": "no lock file"}})", false},
      {"yarn's failure", "{\"type\":\"info\",\"data\":\"x\"}\n{\"type\":\"error\",\"data\":\"An unexpected error\"}\n",
       false},
      {"text", " ERR_PNPM_NO_IMPORTER_MANIFEST_FOUND  No package.json was found\n", false},
      {"a report cut short", "{\n  \"is-number\": {\n    \"current\": \"6.0.0\",\n", false},
      {"nothing", "", false},
      {"white space", " \n\t\n", false},
      {"a number", "1\n", false},
      {"lines that are not all objects", "{\"type\":\"info\"}\n2\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isJsonReport(c.output), c.report) << c.name;
}

}  // namespace
}  // namespace devtools
