// JSON forms of components and tasks: key order, omission rules, and reading
// them back from generic values as a stored workspace does.
#include "devtools/workspace/project_component.h"

#include <gtest/gtest.h>

#include <string>

namespace devtools {
namespace {

// Serializes one record through the writeJson overload for its type, so a record type needs such
// an overload before it can be tested here. A writer error is only an EXPECT: the test is marked
// failed, but the partial text still comes back and shows up in the caller's comparison.
template <typename Record>
std::string compact(const Record& record) {
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, record);
  EXPECT_FALSE(w.error()) << w.error().text();
  return out;
}

// A parse failure marks the test failed and returns a default base::Json, so the caller never
// dereferences an empty result. The record readers accept that default value as an empty record,
// so later checks may fail as well.
base::Json parsed(const std::string& text) {
  auto value = base::parseJson(text);
  EXPECT_TRUE(value.ok()) << value.error().text();
  return value.ok() ? *value : base::Json();
}

// The initializer is positional: id, name, root, relative root, language, build system, markers.
// Most of these are plain strings, so reordering the struct's fields would still compile and shift
// the values. Language and build system are both "go" here, so swapping those two would go
// unnoticed.
projectComponent goComponent() {
  return projectComponent{"0123456789abcdef", "app", "/w/app", "app", "go", "go", {"go.mod", "go.work"}};
}

// Args, Env and Description stay unset, which makes this the sparse record of the pair; scriptTask
// fills them all.
projectTask makeTask() {
  projectTask task;
  task.ID = "generic:0123456789abcdef:default";
  task.Name = "Make default target";
  task.Kind = "build";
  task.ComponentID = "0123456789abcdef";
  task.Command = "make";
  task.Dir = "/w";
  task.Source = "make";
  return task;
}

projectTask scriptTask() {
  projectTask task;
  task.ID = "typescript:0123456789abcdef:script:lint";
  task.Name = "lint";
  task.Kind = "lint";
  task.ComponentID = "0123456789abcdef";
  task.Command = "npm";
  task.Args = {"run", "lint"};
  task.Dir = "/w/web";
  // NODE_ENV is given before CI, yet the expected JSON has CI first, so the test can tell sorted
  // output from insertion order.
  task.Env = {{"NODE_ENV", "test"}, {"CI", "1"}};
  task.Source = "package.json";
  task.Description = "eslint . && tsc --noEmit";
  return task;
}

TEST(ProjectComponentJson, WritesKeysInDeclaredOrder) {
  EXPECT_EQ(compact(goComponent()),
            R"({"id":"0123456789abcdef","name":"app","root":"/w/app","relative_root":"app","language":"go",)"
            R"("build_system":"go","markers":["go.mod","go.work"]})");
  // An empty relative root means the workspace root itself, so the key must still be written. Env
  // and Description differ: they are left out when empty.
  projectComponent atRoot = goComponent();
  atRoot.RelativeRoot.clear();
  EXPECT_NE(compact(atRoot).find(R"("relative_root":"",)"), std::string::npos) << "the root's relative path is kept";
}

TEST(ProjectTaskJson, DefaultTargetHasNullArgsAndNoEnvOrDescription) {
  // Empty Args are written as null rather than as [] or a missing key, while "env" and
  // "description" vanish entirely. The comparison is on the whole text, so key order and spacing
  // count too.
  EXPECT_EQ(compact(makeTask()),
            R"({"id":"generic:0123456789abcdef:default","name":"Make default target","kind":"build",)"
            R"("component_id":"0123456789abcdef","command":"make","args":null,"dir":"/w","source":"make"})");
}

TEST(ProjectTaskJson, ScriptTaskWritesEnvInByteOrderAndDescription) {
  EXPECT_EQ(compact(scriptTask()),
            R"({"id":"typescript:0123456789abcdef:script:lint","name":"lint","kind":"lint",)"
            R"("component_id":"0123456789abcdef","command":"npm","args":["run","lint"],"dir":"/w/web",)"
            R"("env":{"CI":"1","NODE_ENV":"test"},"source":"package.json",)"
            R"("description":"eslint . \u0026\u0026 tsc --noEmit"})");
}

TEST(ProjectRecordsJson, ReadBackWhatWasWritten) {
  // The two tasks cover both shapes: null args with absent env and description, then every field
  // filled.
  for (const projectTask& task : {makeTask(), scriptTask()}) {
    auto back = projectTaskFromJson(parsed(compact(task)));
    // ASSERT leaves the test on failure, which keeps the dereference below from touching a result
    // that holds an error.
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, task);
  }
  auto component = projectComponentFromJson(parsed(compact(goComponent())));
  ASSERT_TRUE(component.ok()) << component.error().text();
  EXPECT_EQ(*component, goComponent());

  std::string list;
  base::JsonWriter w(list);
  writeJson(w, std::vector<projectTask>{makeTask(), scriptTask()});
  auto tasks = projectTasksFromJson(parsed(list));
  ASSERT_TRUE(tasks.ok()) << tasks.error().text();
  // The extra parentheses keep the comma inside the braces from being taken as a separator of
  // macro arguments.
  EXPECT_EQ(*tasks, (std::vector<projectTask>{makeTask(), scriptTask()}));
}

TEST(ProjectRecordsJson, NullAndMissingReadAsEmpty) {
  // An explicit null for args or env reads like a missing key, and the unknown "future_key" is
  // skipped instead of failing the read.
  auto task = projectTaskFromJson(parsed(R"({"id":"x","args":null,"env":null,"future_key":[1,2]})"));
  ASSERT_TRUE(task.ok()) << task.error().text();
  EXPECT_EQ(task->ID, "x");
  EXPECT_TRUE(task->Args.empty());
  EXPECT_TRUE(task->Env.empty());
  // A default Json value reads as an empty record, and further down as an empty list; neither is
  // an error.
  auto none = projectComponentFromJson(base::Json());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, projectComponent{});
  auto components = projectComponentsFromJson(base::Json());
  ASSERT_TRUE(components.ok());
  EXPECT_TRUE(components->empty());
}

TEST(ProjectRecordsJson, WrongTypesNameTheField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The wanted type in the message depends on the depth of the mismatch. For "args":3 the whole
  // value is wrong, so it says []string; for "args":["a",1] only an element is wrong, so it says
  // string under the same field name. A wrong top-level value has no field and names the record
  // type.
  const Case taskCases[] = {
      {R"({"args":3})", R"(json: cannot unmarshal number into field "args" of type []string)"},
      {R"({"args":["a",1]})", R"(json: cannot unmarshal number into field "args" of type string)"},
      {R"({"env":["a"]})", R"(json: cannot unmarshal array into field "env" of type map[string]string)"},
      {R"({"env":{"A":true}})", R"(json: cannot unmarshal bool into field "env" of type string)"},
      {R"({"kind":{}})", R"(json: cannot unmarshal object into field "kind" of type string)"},
      {R"("task")", "json: cannot unmarshal string into value of type projectTask"},
  };
  for (const Case& c : taskCases) {
    auto task = projectTaskFromJson(parsed(c.json));
    ASSERT_FALSE(task.ok()) << c.json;
    EXPECT_EQ(task.error().text(), c.error) << c.json;
  }
  auto component = projectComponentFromJson(parsed(R"({"markers":"go.mod"})"));
  ASSERT_FALSE(component.ok());
  EXPECT_EQ(component.error().text(), R"(json: cannot unmarshal string into field "markers" of type []string)");
  // A single object is refused where a list is expected; it is not wrapped into a list of one.
  auto list = projectComponentsFromJson(parsed(R"({"id":"x"})"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(), "json: cannot unmarshal object into value of type []projectComponent");
}

}  // namespace
}  // namespace devtools
