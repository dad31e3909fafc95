// Each test, not only each task, over real runners: a test-name filter
// reaches pytest, node's test runner and go test the way each takes one, and
// a run's result tells how many tests passed, failed and were skipped and
// where each failure is.
#include <gtest/gtest.h>

#include "devtools/tasks/task_fixture.h"

namespace taskstest {
namespace {

base::Json report(int passed, int failed, int skipped, base::Json failures = base::Json::array()) {
  return base::Json::object({{"passed", static_cast<double>(passed)},
                             {"failed", static_cast<double>(failed)},
                             {"skipped", static_cast<double>(skipped)},
                             {"failures", std::move(failures)}});
}

base::Json failure(const std::string& name, const std::string& path, int line, const std::string& message) {
  return base::Json::object(
      {{"name", name}, {"path", path}, {"line", static_cast<double>(line)}, {"message", message}});
}

const char* pytestSample =
    "def test_one():\n"
    "    assert 1 == 1\n"
    "\n"
    "\n"
    "def test_two():\n"
    "    value = 3\n"
    "    assert value == 4, \"value should be four\"\n";

const char* nodeSample =
    "const test = require('node:test');\n"
    "const assert = require('node:assert');\n"
    "\n"
    "test('adds', () => { assert.strictEqual(1 + 1, 2); });\n"
    "test('subtracts', () => {\n"
    "  assert.strictEqual(3 - 1, 1, 'three minus one');\n"
    "});\n"
    "test('later', { skip: 'not yet' }, () => {});\n";

const char* goSample =
    "package calc\n"
    "\n"
    "import \"testing\"\n"
    "\n"
    "func TestPasses(t *testing.T) { t.Log(\"calc_test.go:40: only a log line\") }\n"
    "\n"
    "func TestFails(t *testing.T) {\n"
    "\tt.Log(\"checking\")\n"
    "\tt.Errorf(\"sum is %d, want %d\", 3, 4)\n"
    "}\n"
    "\n"
    "func TestSkipped(t *testing.T) { t.Skip(\"later\") }\n";

TEST_F(taskToolsTest, APytestFilterSelectsTestsByName) {
  write("pyproject.toml", "[project]\nname = \"sample\"\nversion = \"0.1.0\"\n");
  write("tests/test_sample.py", pytestSample);
  load();
  setDependencyPath("python", "/usr/bin/python3");  // Debian's python3 has pytest

  auto filtered = call("run_tests", base::Json::object({{"filter", "test_one"}}));
  ASSERT_EQ(filtered.error, "");
  EXPECT_EQ(filtered.data["status"], "succeeded") << filtered.data.dump().substr(0, 4000);
  const base::Json& task = filtered.data["result"]["tasks"][0];
  EXPECT_EQ(task["args"], base::Json::parse(R"(["-m", "pytest", "-k", "test_one"])"));
  EXPECT_NE(task["stdout"].get<std::string>().find("1 passed, 1 deselected"), std::string::npos) << task["stdout"];
  EXPECT_EQ(task["tests"], report(1, 0, 0));
  EXPECT_EQ(filtered.data["result"]["tests"], report(1, 0, 0));

  // A name expression is a pattern too; without a filter both run.
  auto both = call("run_tests", base::Json::object({{"filter", "one or two"}}));
  ASSERT_EQ(both.error, "");
  EXPECT_EQ(both.data["status"], "failed");
  EXPECT_EQ(both.data["result"]["tests"],
            report(1, 1, 0,
                   base::Json::array({failure("test_two", "tests/test_sample.py", 7,
                                              "AssertionError: value should be four\nassert 3 == 4")})));
}

TEST_F(taskToolsTest, NodeTestRunnerScriptsTakeTheFilterAsANamePattern) {
  write("package.json", R"({"name": "web", "private": true, "scripts": {"test": "node --test"}})");
  write("test/calc.test.js", nodeSample);
  load();
  auto filtered = call("run_tests", base::Json::object({{"filter", "adds"}}));
  ASSERT_EQ(filtered.error, "");
  EXPECT_EQ(filtered.data["status"], "succeeded") << filtered.data.dump().substr(0, 4000);
  const base::Json& task = filtered.data["result"]["tasks"][0];
  EXPECT_EQ(task["args"], base::Json::parse(R"(["run", "test", "--", "--test-name-pattern", "adds"])"));
  // Node reports the tests the pattern left out as skipped.
  EXPECT_EQ(task["tests"], report(1, 0, 2));

  auto all = call("run_tests", base::Json::object());
  ASSERT_EQ(all.error, "");
  EXPECT_EQ(all.data["status"], "failed");
  EXPECT_EQ(all.data["result"]["tests"],
            report(1, 1, 1,
                   base::Json::array({failure("subtracts", "test/calc.test.js", 6, "three minus one\n\n2 !== 1")})));
}

TEST_F(taskToolsTest, GoTestsAreCountedOneByOneAndTheRunSumsItsTasks) {
  goModule("", "example.com/calc");
  write("calc/calc_test.go", goSample);
  load();
  const base::Json one = report(
      1, 1, 1, base::Json::array({failure("TestFails", "calc/calc_test.go", 9, "sum is 3, want 4")}));

  auto ran = call("run_tests", base::Json::object());
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["status"], "failed");
  const base::Json& result = ran.data["result"];
  ASSERT_EQ(result["tasks"].size(), 2u);
  for (const base::Json& task : result["tasks"]) EXPECT_EQ(task["tests"], one) << task["args"];
  EXPECT_EQ(result["tests"],
            report(2, 2, 2, base::Json::array({one["failures"][0], one["failures"][0]})));

  // The filter keeps go's -run.
  auto filtered = call("run_tests", base::Json::object({{"filter", "TestPasses"}}));
  ASSERT_EQ(filtered.error, "");
  EXPECT_EQ(filtered.data["status"], "succeeded");
  EXPECT_EQ(filtered.data["result"]["tests"], report(2, 0, 0));

  // run_task reads its test task too, and -json output as well as text.
  for (const base::Json& extra : {base::Json::array(), base::Json::array({"-json"})}) {
    auto task = call("run_task", base::Json::object({{"task_id", taskID(":test")}, {"args", extra}}));
    ASSERT_EQ(task.error, "");
    EXPECT_EQ(task.data["status"], "failed");
    EXPECT_EQ(task.data["result"]["tests"], one) << extra;
  }
}

TEST_F(taskToolsTest, OutputNoReaderKnowsHasNoTests) {
  write("package.json", R"({"name": "web", "private": true, "scripts": {"test": "node check.js"}})");
  write("check.js", "console.log('1 passed in 0.01s');\nconsole.log('# tests 3');\n");
  load();
  auto ran = call("run_tests", base::Json::object());
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["status"], "succeeded");
  EXPECT_FALSE(ran.data["result"]["tasks"][0].contains("tests")) << ran.data["result"].dump();
  EXPECT_FALSE(ran.data["result"].contains("tests"));
}

}  // namespace
}  // namespace taskstest
