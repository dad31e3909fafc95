// The tool catalogue: the exact definitions the host receives, checked against
// an independently written copy and by hand where the declarations are
// subtle, its assembly from the features' tools, and its registration.
#include "devtools/app/tool_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "devtools/app/application.h"
#include "pluginsdk/record_printers.h"
#include "pluginsdk/tool_plugin_base.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// The catalogue as the application registers it with the host.
std::vector<ToolDef> toolCatalog() { return developerToolsApplication::newDeveloperToolsApplication()->GetTools(); }

// Parse failures are recorded here, and the caller then stops at its array check because the
// returned value is not an array.
base::Json expectedCatalog() {
  std::ifstream in(std::string(DEVTOOLS_TESTDATA_DIR) + "/tool_catalog.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = base::parseJson(text.str());
  EXPECT_TRUE(parsed.ok()) << parsed.error().text();
  return parsed.ok() ? *parsed : base::Json();
}

// The reference points into the catalogue passed in, so callers keep that vector in a local
// variable while they use the result. An unknown name throws, which fails the test with the name
// in the message instead of dereferencing the end iterator.
const ToolDef& tool(const std::vector<ToolDef>& catalog, const std::string& name) {
  auto it = std::find_if(catalog.begin(), catalog.end(), [&](const ToolDef& def) { return def.Name == name; });
  if (it == catalog.end()) throw std::runtime_error("no tool " + name);
  return *it;
}

// Like the tool lookup, this returns a reference that lives only as long as the definition it came
// from.
const ToolParam& param(const ToolDef& def, const std::string& name) {
  auto it = std::find_if(def.Parameters.begin(), def.Parameters.end(),
                         [&](const ToolParam& p) { return p.Name == name; });
  if (it == def.Parameters.end()) throw std::runtime_error("no parameter " + def.Name + "." + name);
  return *it;
}

// The parameter as the host receives it.
base::Json wire(const ToolParam& p) {
  auto generic = pluginsdk::toGeneric(p);
  EXPECT_TRUE(generic.ok()) << generic.error().text();
  return generic.ok() ? *generic : base::Json();
}

TEST(ToolCatalogTest, WireFormMatchesTheReferenceCopy) {
  base::Json expected = expectedCatalog();
  auto actual = pluginsdk::toGeneric(toolCatalog());
  ASSERT_TRUE(actual.ok()) << actual.error().text();
  ASSERT_TRUE(expected.is_array());
  // Equal sizes are asserted before the loop, because it indexes both arrays with the same
  // position.
  ASSERT_EQ(actual->size(), expected.size());
  // Tool by tool, so a mismatch names the tool.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*actual)[i], expected[i]) << "tool " << i + 1 << "\nactual:   " << (*actual)[i].dump()
                                         << "\nexpected: " << expected[i].dump();
  }
}

TEST(ToolCatalogTest, TwentyToolsInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& def : toolCatalog()) names.push_back(def.Name);
  // Vectors compare element by element, so a moved tool fails here just as a missing or added one
  // does.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "devtools_info", "install_app", "open_workspace", "inspect_workspace",
                       "configure_workspace", "search_code", "run_diagnostics", "apply_code_action",
                       "list_tasks", "run_task", "run_tests", "manage_job", "inspect_vcs", "apply_vcs_action",
                       "manage_dependencies", "run_quality_scan", "request_api", "run_utility",
                       "configure_automation", "automation_status"}));
}

TEST(ToolCatalogTest, DescriptionsAreTheChineseTextsByteForByte) {
  auto catalog = toolCatalog();
  // Hex escapes fix the exact bytes whatever encoding the compiler assumes for the source. A hex
  // escape takes in all hex digits that follow it, so text starting with a digit or a letter from
  // a to f needs a literal break in front.
  EXPECT_EQ(tool(catalog, "devtools_info").Description,
            "\xe6\x9f\xa5\xe7\x9c\x8b Developer Tools \xe7\x89\x88\xe6\x9c\xac\xe3\x80\x81\xe6\x9c\xac\xe5\x9c\xb0"
            "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93\xe3\x80\x81workspace\xe3\x80\x81\xe4\xbe\x9d\xe8\xb5\x96\xe3\x80\x81"
            "\xe8\x87\xaa\xe5\x8a\xa8\xe5\x8c\x96\xe5\x92\x8c\xe5\x90\x8e\xe5\x8f\xb0\xe5\xae\x89\xe8\xa3\x85\xe7\x8a"
            "\xb6\xe6\x80\x81\xe3\x80\x82\xe6\x89\x93\xe5\xbc\x80 App \xe5\x90\x8e\xe5\xba\x94\xe4\xbc\x98\xe5\x85\x88"
            "\xe8\xb0\x83\xe7\x94\xa8\xe3\x80\x82");
  EXPECT_EQ(param(tool(catalog, "configure_automation"), "mode").Description,
            "background 不阻塞 Brain；blocking 等检查和感知完成");
  // The size named in this text has to agree with the declared default of 1048576, which the next
  // test checks.
  EXPECT_EQ(param(tool(catalog, "request_api"), "max_body_bytes").Description, "最大响应体，默认 1 MiB");
}

TEST(ToolCatalogTest, DeclaredDefaultsDistinguishAbsentFromEmptyText) {
  auto catalog = toolCatalog();
  EXPECT_EQ(wire(param(tool(catalog, "inspect_workspace"), "section"))["default"], "overview");

  // run_task decides "background" per task kind, so it declares no default at all.
  const ToolParam& taskBackground = param(tool(catalog, "run_task"), "background");
  // Absence is checked twice: the optional is empty in the definition, and the key is missing from
  // the wire form. A declared false, as run_tests has for the same parameter, is sent as a real
  // value.
  EXPECT_FALSE(taskBackground.Default.has_value());
  EXPECT_FALSE(wire(taskBackground).contains("default"));
  EXPECT_EQ(wire(param(tool(catalog, "run_tests"), "background"))["default"], false);

  // 1 MiB is 1024 * 1024 = 1048576, written as a double because declared numeric defaults are held
  // that way.
  EXPECT_EQ(wire(param(tool(catalog, "request_api"), "max_body_bytes"))["default"], 1048576.0);
  EXPECT_EQ(wire(param(tool(catalog, "manage_job"), "wait_seconds"))["default"], 10.0);
  EXPECT_EQ(wire(param(tool(catalog, "apply_vcs_action"), "dry_run"))["default"], true);
}

TEST(ToolCatalogTest, RequiredEnumeratedParametersDeclareEmptyTextDefault) {
  auto catalog = toolCatalog();
  struct Case {
    std::string tool, param;
    std::vector<std::string> members;
  };
  // For these parameters the empty default is not one of the allowed members, unlike the
  // automation modes, which list it.
  for (const auto& c : std::vector<Case>{
           {"apply_code_action", "action", {"format", "organize_imports"}},
           {"apply_vcs_action", "action", {"stage", "unstage", "commit", "create_branch"}},
           {"run_utility", "domain", {"json", "base64", "hex", "url", "hash", "uuid", "time", "regex"}},
       }) {
    SCOPED_TRACE(c.tool + "." + c.param);
    const ToolParam& p = param(tool(catalog, c.tool), c.param);
    EXPECT_TRUE(p.Required);
    // The members are compared in order, so rearranging a declaration fails as well.
    EXPECT_EQ(p.Enum, c.members);
    base::Json sent = wire(p);
    // The key's presence is asserted first, to keep a missing default distinct from one that is
    // empty text.
    ASSERT_TRUE(sent.contains("default"));
    EXPECT_EQ(sent["default"], "");
  }
}

TEST(ToolCatalogTest, AutomationModesListEmptyTextFirst) {
  auto catalog = toolCatalog();
  const ToolDef& automation = tool(catalog, "configure_automation");
  // Empty text is a listed member here, so the default checked below is itself an allowed value.
  EXPECT_EQ(param(automation, "mode").Enum, (std::vector<std::string>{"", "background", "blocking"}));
  EXPECT_EQ(param(automation, "notification_policy").Enum,
            (std::vector<std::string>{"", "changes", "always", "problems"}));
  EXPECT_EQ(wire(param(automation, "mode"))["default"], "");
  EXPECT_EQ(wire(param(automation, "notification_policy"))["default"], "");
  // The action has no empty member, so the empty choice belongs to the two settings and not to the
  // operation.
  EXPECT_EQ(param(automation, "action").Enum, (std::vector<std::string>{"update", "enable", "disable"}));
}

TEST(ToolCatalogTest, EveryDefinitionHasTheCommonShape) {
  const base::Json stringItems = base::Json::object({{"type", "string"}});
  for (const auto& def : toolCatalog()) {
    // This trace and the one for the parameter are both active inside the inner loop, so a failure
    // there names the tool and the parameter.
    SCOPED_TRACE(def.Name);
    EXPECT_FALSE(def.Description.empty());
    EXPECT_FALSE(def.ParallelGroup.has_value());
    EXPECT_FALSE(def.Internal);
    EXPECT_FALSE(def.CleanupSupported);
    for (const auto& p : def.Parameters) {
      SCOPED_TRACE(p.Name);
      EXPECT_TRUE(p.Type == "string" || p.Type == "integer" || p.Type == "boolean" || p.Type == "array" ||
                  p.Type == "object");
      EXPECT_FALSE(p.Description.empty());
      EXPECT_FALSE(p.Properties.has_value());
      if (p.Type == "array") {
        // An empty optional never equals a value, so this also fails for an array parameter that
        // declares no item type.
        EXPECT_EQ(p.Items, stringItems);
      } else {
        EXPECT_FALSE(p.Items.has_value());
      }
      // Only text parameters may list allowed members; an enumerated integer would fail here.
      if (!p.Enum.empty()) {
        EXPECT_EQ(p.Type, "string");
      }
      // Declared defaults are generic values: numbers as doubles.
      if (p.Default && p.Type == "integer") {
        // An integer parameter's default must be stored as a floating-point number, for example
        // 10.0 for wait_seconds. An integer literal stored as an integer would fail even though
        // its value is equal.
        EXPECT_TRUE(p.Default->is_number_float());
      }
    }
  }
  auto catalog = toolCatalog();
  EXPECT_TRUE(tool(catalog, "devtools_info").Parameters.empty());
  EXPECT_TRUE(tool(catalog, "automation_status").Parameters.empty());
}

// The handler ignores its context and arguments and returns a fixed success. The output text is
// captured by copy, so the handler can outlive the string it was made from.
pluginsdk::ToolHandler answering(const std::string& output) {
  return [output](const base::ContextPtr&, const base::Json&) -> pluginsdk::ToolOutcome {
    pluginsdk::ToolResult result;
    result.Success = true;
    result.Output = output;
    return {result, {}};
  };
}

// Builds the smallest tool specification these tests need: a name, a handler and a decoding check
// that finds nothing wrong. The handler is passed through unchanged even when it is empty, which
// the registration death test relies on.
toolSpec namedTool(const std::string& name, pluginsdk::ToolHandler handler) {
  toolSpec spec;
  spec.definition.Name = name;
  spec.handler = std::move(handler);
  spec.checkDecoding = [](const base::Json&) { return base::Error(); };
  return spec;
}

TEST(RegisterToolsTest, ApplicationRegistersTheCatalogueInOrderAndRunsOfferedHandlers) {
  auto app = developerToolsApplication::newDeveloperToolsApplication();
  std::vector<std::string> names;
  for (const auto& def : app->GetTools()) names.push_back(def.Name);
  // The expected order comes from the catalogue's own list, while the earlier test spells the
  // names out, so the two together tie that list to the literal names.
  EXPECT_EQ(names, std::vector<std::string>(catalogueOrder().begin(), catalogueOrder().end()));

  // An offered tool runs its own handler: run_utility answers at once.
  auto encoded = app->Execute(base::background(), "run_utility",
                              base::Json::object({{"domain", "base64"}, {"operation", "encode"}, {"input", "hi"}}));
  ASSERT_TRUE(encoded.value.has_value()) << encoded.error.text();
  EXPECT_TRUE(encoded.value->Success) << encoded.value->Error;
  // The two bytes of "hi" are 0x68 0x69. Their 16 bits, padded with two zero bits, split into 26,
  // 6 and 36, which are "a", "G" and "k"; one "=" completes the group of four.
  EXPECT_EQ((*encoded.value->Data)["output"], "aGk=");
}

// The cases also pin which error is reported first. An offer of only an unknown tool is reported
// as a missing catalogued tool, because that check comes before the one for strays. A duplicate is
// reported even though devtools_info is missing too.
TEST(AssembleCatalogueTest, MisnamedOrDuplicatedToolsFailInsteadOfGoingSilent) {
  auto answer = answering("x");
  struct {
    std::vector<std::string> offered;
    std::string error;
  } cases[] = {
      {{}, "catalogued tool devtools_info has no definition"},
      {{"no_such_tool"}, "catalogued tool devtools_info has no definition"},
      {{"run_diagnostics", "run_diagnostics"}, "tool run_diagnostics is offered twice"},
  };
  for (const auto& c : cases) {
    std::vector<toolSpec> offered;
    for (const auto& name : c.offered) offered.push_back(namedTool(name, answer));
    auto assembled = assembleCatalogue(std::move(offered));
    ASSERT_FALSE(assembled.ok()) << c.error;
    EXPECT_EQ(assembled.error().text(), c.error);
  }
}

TEST(AssembleCatalogueTest, ToolOutsideTheCatalogueFailsTheAssembly) {
  auto app = developerToolsApplication::newDeveloperToolsApplication();
  // The full offer is used so that no catalogued tool is missing; otherwise that error would be
  // reported before the stray one.
  std::vector<toolSpec> offered = app->offeredTools();
  offered.push_back(namedTool("no_such_tool", answering("x")));
  auto assembled = assembleCatalogue(std::move(offered));
  ASSERT_FALSE(assembled.ok());
  EXPECT_EQ(assembled.error().text(), "tool no_such_tool is not in the catalogue");
  // Without the stray tool the same offer assembles.
  EXPECT_TRUE(assembleCatalogue(app->offeredTools()).ok());
}

// Every offered tool's decoding reads only parameters its definition
// declares, and never restates a declared default, whatever the arguments.
TEST(AssembleCatalogueTest, DecodingUsesOnlyWhatTheDefinitionsDeclare) {
  auto app = developerToolsApplication::newDeveloperToolsApplication();
  const std::vector<toolSpec> offered = app->offeredTools();
  // With nothing offered, the loop below would pass without checking anything.
  ASSERT_FALSE(offered.empty());
  for (const toolSpec& tool : offered) {
    // The first three sets are an empty object and two values that are not objects at all. Five
    // more follow, each giving every declared parameter the same value: a number, text, a boolean,
    // an array or an object. Most of these have the wrong type for their parameter, so decoding is
    // also exercised on its fallback paths.
    std::vector<base::Json> argumentSets = {base::Json::object(), base::Json(nullptr), base::Json::array()};
    for (const base::Json& odd : {base::Json(7.0), base::Json("x"), base::Json(true), base::Json::array({1.0}),
                                  base::Json::object({{"k", "v"}})}) {
      base::Json args = base::Json::object();
      for (const auto& param : tool.definition.Parameters) args[param.Name] = odd;
      argumentSets.push_back(args);
    }
    for (const base::Json& args : argumentSets) {
      // An empty error means that the decoding kept to the declarations; odd argument values by
      // themselves must not produce one.
      base::Error misuse = tool.checkDecoding(args);
      EXPECT_FALSE(misuse) << tool.definition.Name << " " << args.dump() << ": " << misuse.text();
    }
  }
}

TEST(RegisterToolsDeathTest, RefusedRegistrationAborts) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork, which matters when other threads may exist. The expected pattern is
  // matched against what the child writes to standard error, so the abort must also log the event
  // and the tool's name.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty handler is refused by the registry.
  EXPECT_DEATH(
      {
        pluginsdk::ToolPluginBase registry("developer-tools");
        registerTools(registry, {namedTool("run_tests", pluginsdk::ToolHandler{})});
      },
      "devtools.register_tool_failed.*tool=run_tests");
}

}  // namespace
}  // namespace devtools
