// Reading a call's arguments against the tool's definition: declared
// defaults, the fallbacks of parameters that declare none, and the misuses
// the catalogue's tests rely on catching.
#include "devtools/core/tool_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// Checks how toolArguments reads a call's JSON against a ToolDef, and how defineTool joins a
// decoder and a handler into a toolSpec. The tests share one definition, in which three parameters
// declare defaults and four do not. A bad value from the caller is absorbed by a default or
// fallback or, for a list, returned as an error, while a mistake in the reading code is recorded
// and surfaces through misuse(). The last test follows that record into checkDecoding and into the
// handler, where it becomes a failed result.
ToolDef sampleDefinition() {
  return ToolDef{
      .Name = "sample",
      .Parameters = {
          ToolParam{.Name = "action", .Type = "string", .Default = base::Json("list")},
          ToolParam{.Name = "limit", .Type = "integer", .Default = base::Json(50.0)},
          ToolParam{.Name = "dry_run", .Type = "boolean", .Default = base::Json(true)},
          ToolParam{.Name = "background", .Type = "boolean"},
          ToolParam{.Name = "method", .Type = "string"},
          ToolParam{.Name = "paths", .Type = "array"},
          ToolParam{.Name = "options", .Type = "object"},
      },
  };
}

// Values are converted where they can be: 7.9 is cut to 7, the number 12.0 reads as the text "12",
// " 12 " is trimmed to 12 and "F" means false. What cannot be converted, such as "x" for limit or
// "maybe" for dry_run, yields the declared default, as does null. Arguments that are null as a
// whole behave like an empty object.
TEST(ToolArgumentsTest, DeclaredDefaultsApplyWhenMissingOrWronglyTyped) {
  const ToolDef def = sampleDefinition();
  struct Case {
    base::Json args;
    std::string action;
    int64_t limit;
    bool dryRun;
  } cases[] = {
      {base::Json::object(), "list", 50, true},
      {base::Json(nullptr), "list", 50, true},
      {base::Json::object({{"action", "wait"}, {"limit", 7.9}, {"dry_run", false}}), "wait", 7, false},
      {base::Json::object({{"action", nullptr}, {"limit", "x"}, {"dry_run", "maybe"}}), "list", 50, true},
      {base::Json::object({{"action", 12.0}, {"limit", " 12 "}, {"dry_run", "F"}}), "12", 12, false},
  };
  for (const auto& c : cases) {
    toolArguments args(def, c.args);
    EXPECT_EQ(args.text("action"), c.action) << c.args;
    EXPECT_EQ(args.integer("limit"), c.limit) << c.args;
    EXPECT_EQ(args.flag("dry_run"), c.dryRun) << c.args;
    // A wrong type is the caller's doing, so it must not count as a misuse by the reading code.
    EXPECT_FALSE(args.misuse()) << args.misuse().text();
  }
}

TEST(ToolArgumentsTest, ParametersWithoutDeclaredDefaultTakeTheCallersFallback) {
  const ToolDef def = sampleDefinition();
  const base::Json none = base::Json::object();
  toolArguments empty(def, none);
  EXPECT_EQ(empty.text("method", "GET"), "GET");
  EXPECT_TRUE(empty.flag("background", true));
  // Without a fallback the result is the type's empty value: "" for text, false for a flag and
  // null for an object.
  EXPECT_EQ(empty.text("method"), "");
  EXPECT_FALSE(empty.flag("background"));
  EXPECT_TRUE(empty.object("options").is_null());
  EXPECT_FALSE(empty.misuse());

  const base::Json givenArgs = base::Json::object({{"method", "post"},
                                                  {"background", false},
                                                  {"options", base::Json::object({{"k", 1.0}})},
                                                  {"paths", base::Json::array({"a", "", "b"})}});
  toolArguments given(def, givenArgs);
  EXPECT_EQ(given.text("method", "GET"), "post");
  // The given false has to win over the fallback true, so the fallback must depend on presence and
  // not on the value.
  EXPECT_FALSE(given.flag("background", true));
  EXPECT_EQ(given.object("options"), base::Json::object({{"k", 1.0}}));
  auto paths = given.textList("paths");
  ASSERT_TRUE(paths.ok());
  // The empty element of "paths" is dropped, leaving two of the three.
  EXPECT_EQ(*paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(given.misuse());

  // Without a default to fall back on, a wrongly typed list is reported as an error, while a
  // wrongly typed object reads as null.
  const base::Json wrongArgs = base::Json::object({{"paths", "a"}, {"options", "x"}});
  toolArguments wrong(def, wrongArgs);
  EXPECT_EQ(wrong.textList("paths").error().text(), "paths must be an array of strings");
  EXPECT_TRUE(wrong.object("options").is_null());
  EXPECT_FALSE(wrong.misuse());
}

// A handler whose default depends on the call tells a missing argument from
// one that was given, whatever its value.
TEST(ToolArgumentsTest, GivenTellsAMissingArgumentFromAnyValue) {
  const ToolDef def = sampleDefinition();
  // Null counts as missing, but a value of the wrong type counts as given, even though flag()
  // would ignore it in favour of the default.
  struct {
    base::Json args;
    bool given;
  } cases[] = {
      {base::Json::object(), false},
      {base::Json::object({{"dry_run", nullptr}}), false},
      {base::Json::object({{"dry_run", false}}), true},
      {base::Json::object({{"dry_run", "soon"}}), true},
      {base::Json::object({{"dry_run", base::Json::array()}}), true},
      {base::Json("not an object"), false},
  };
  for (const auto& c : cases) {
    toolArguments args(def, c.args);
    EXPECT_EQ(args.given("dry_run"), c.given) << c.args.dump();
    EXPECT_FALSE(args.misuse());
  }
  // Even a mere question about presence is checked against the definition.
  const base::Json none = base::Json::object();
  toolArguments args(def, none);
  (void)args.given("undeclared");
  EXPECT_TRUE(args.misuse());
}

// Passing a fallback for a parameter with a declared default is refused whether it repeats the
// default ("list") or contradicts it (false against true). Since "action" is given as "x" here,
// the check does not wait until the fallback would be needed.
TEST(ToolArgumentsTest, ReadingPastTheDefinitionIsAMisuse) {
  const ToolDef def = sampleDefinition();
  struct Case {
    std::function<void(const toolArguments&)> read;
    std::string misuse;
  } cases[] = {
      {[](const toolArguments& a) { (void)a.text("job_id"); }, "reads undeclared parameter \"job_id\""},
      {[](const toolArguments& a) { (void)a.integer("limt"); }, "reads undeclared parameter \"limt\""},
      {[](const toolArguments& a) { (void)a.textList("targets"); }, "reads undeclared parameter \"targets\""},
      {[](const toolArguments& a) { (void)a.text("action", "list"); }, "restates the declared default of \"action\""},
      {[](const toolArguments& a) { (void)a.flag("dry_run", false); }, "restates the declared default of \"dry_run\""},
  };
  for (const auto& c : cases) {
    const base::Json given = base::Json::object({{"action", "x"}});
    // Each reading gets fresh arguments, so the recorded misuse can only come from that reading.
    toolArguments args(def, given);
    c.read(args);
    EXPECT_EQ(args.misuse().text(), c.misuse);
  }
}

struct sampleArgs {
  std::string action;
  bool dryRun = false;
};

TEST(DefineToolTest, HandlerRunsOnDecodedArgumentsAndAMisuseFailsTheCall) {
  toolSpec good = defineTool<sampleArgs>(
      sampleDefinition(),
      [](const toolArguments& a) { return sampleArgs{a.text("action"), a.flag("dry_run")}; },
      [](const base::ContextPtr&, const sampleArgs& args) -> pluginsdk::ToolOutcome {
        pluginsdk::ToolResult result;
        result.Success = true;
        result.Output = args.action + (args.dryRun ? " dry" : " real");
        return {result, {}};
      });
  // The missing action becomes "list" and the given false overrides the default true, hence "list
  // real".
  auto outcome = good.handler(base::background(), base::Json::object({{"dry_run", false}}));
  ASSERT_TRUE(outcome.value);
  EXPECT_EQ(outcome.value->Output, "list real");
  EXPECT_FALSE(good.checkDecoding(base::Json::object()));

  // Set only inside the handler, so it shows whether a misuse stops the call before the handler
  // runs.
  bool ran = false;
  toolSpec bad = defineTool<sampleArgs>(
      sampleDefinition(), [](const toolArguments& a) { return sampleArgs{a.text("acton"), false}; },
      [&ran](const base::ContextPtr&, const sampleArgs&) -> pluginsdk::ToolOutcome {
        ran = true;
        return {pluginsdk::ToolResult{}, {}};
      });
  EXPECT_EQ(bad.checkDecoding(base::Json::object()).text(), "reads undeclared parameter \"acton\"");
  auto failed = bad.handler(base::background(), base::Json::object());
  EXPECT_FALSE(ran);
  // The misuse arrives as an ordinary result with Success false, and its text is prefixed with the
  // tool's name, which checkDecoding leaves out.
  ASSERT_TRUE(failed.value);
  EXPECT_FALSE(failed.value->Success);
  EXPECT_EQ(failed.value->Error, "sample reads undeclared parameter \"acton\"");
}

}  // namespace
}  // namespace devtools
