// The tool and hook registry: registration rules and messages, ordering,
// execution and concurrent use.
#include "pluginsdk/tool_plugin_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "pluginsdk/record_printers.h"

namespace pluginsdk {
namespace {

// The default description is filler. Tests pass another one when they need to tell two definitions
// of the same name apart.
ToolDef toolDef(const std::string& name, const std::string& description = "d") {
  ToolDef def;
  def.Name = name;
  def.Description = description;
  return def;
}

// A handler whose result's output is `output`.
ToolHandler outputs(const std::string& output) {
  // The text is captured by value because the registry keeps the handler long after the argument
  // is gone.
  return [output](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    ToolResult result;
    result.Success = true;
    result.Output = output;
    return {result, {}};
  };
}

// The defaults form a definition that AddHook accepts, so each test spells out just the field it
// is about.
HookDefinition hookDef(const std::string& id, const std::string& type = "tool.post_execute",
                       const std::string& tool = "run_checks") {
  HookDefinition def;
  def.ID = id;
  def.Type = type;
  def.ToolName = tool;
  return def;
}

// The decision doubles as a marker: values such as "first" and "second" show which handler ran,
// since the registry passes them through unchecked.
HookHandler decides(const std::string& decision) {
  return [decision](const base::ContextPtr&, const HookEvent&) -> HookOutcome {
    HookDecision d;
    d.Decision = decision;
    return {d, {}};
  };
}

// Keeps the registry's own order and does not sort, because many tests check that order.
std::vector<std::string> toolNames(const ToolPluginBase& registry) {
  std::vector<std::string> names;
  for (const auto& def : registry.GetTools()) names.push_back(def.Name);
  return names;
}

std::vector<std::string> hookIDs(const ToolPluginBase& registry) {
  std::vector<std::string> ids;
  for (const auto& def : registry.GetHooks()) ids.push_back(def.ID);
  return ids;
}

// The placeholder stands for a missing result, so a handler that returned nothing is not mistaken
// for one with empty output.
std::string outputOf(ToolPluginBase& registry, const std::string& name) {
  auto outcome = registry.Execute(base::background(), name, base::Json::object());
  EXPECT_FALSE(outcome.error) << outcome.error.text();
  return outcome.value ? outcome.value->Output : "<none>";
}

TEST(NormalizeHookTypeTest, ShortFormsGetThePrefixAndEverythingIsTrimmed) {
  // The input is trimmed first, then compared with the three short names, and just an exact match
  // gets the prefix. " post_execute " becomes "post_execute" and then "tool.post_execute".
  // "PRE_EXECUTE" differs in case and comes back unchanged, as do unknown names apart from the
  // trimming. The last row shows that trimming covers Unicode spaces too, not just the ASCII ones.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pre_execute", "tool.pre_execute"},
      {" post_execute ", "tool.post_execute"},
      {"\tfailure\n", "tool.failure"},
      {"tool.failure", "tool.failure"},
      {"  tool.pre_execute", "tool.pre_execute"},
      {"PRE_EXECUTE", "PRE_EXECUTE"},
      {"  custom  ", "custom"},
      {"tool.pre_execute_x", "tool.pre_execute_x"},
      {"", ""},
      {"\u00a0failure\u3000", "tool.failure"},
  };
  // The input is quoted in the failure message so that blanks, tabs and newlines can be seen.
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeHookType(in), want) << base::quote(in);
}

TEST(ToolPluginBaseTest, NewToolPluginAddsValidToolsInOrder) {
  // Construction has no error to return, so the unnamed tool and the one without a handler are
  // skipped silently. The others stay in the order given, b before a.
  auto registry = NewToolPlugin("developer-tools", {{toolDef("b"), outputs("b")},
                                                   {toolDef(""), outputs("unnamed")},
                                                   {toolDef("nil"), nullptr},
                                                   {toolDef("a"), outputs("a")}});
  EXPECT_EQ(registry->PluginID(), "developer-tools");
  // Before any load the configuration is an empty object, not null.
  EXPECT_EQ(registry->Config(), base::Json::object());
  EXPECT_EQ(toolNames(*registry), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(registry->GetHooks().empty());
}

TEST(ToolPluginBaseTest, AddToolRefusesEmptyNamesAndMissingHandlers) {
  auto registry = NewToolPlugin("p");
  EXPECT_EQ(registry->AddTool(toolDef(""), outputs("x")).text(), "tool name is required");
  EXPECT_EQ(registry->AddTool(toolDef("lint"), nullptr).text(), R"(tool "lint" handler is nil)");
  // The name is quoted and escaped in the message, so a quote or newline in it cannot break up the
  // text.
  EXPECT_EQ(registry->AddTool(toolDef("a\"b\n"), nullptr).text(), R"(tool "a\"b\n" handler is nil)");
  EXPECT_TRUE(registry->GetTools().empty());
}

TEST(ToolPluginBaseTest, ToolNamesAreUsedExactlyAsGiven) {
  auto registry = NewToolPlugin("p");
  ASSERT_FALSE(registry->AddTool(toolDef(" spaced "), outputs("spaced")));
  ASSERT_FALSE(registry->AddTool(toolDef("Weird/Name!"), outputs("weird")));
  EXPECT_EQ(toolNames(*registry), (std::vector<std::string>{" spaced ", "Weird/Name!"}));
  EXPECT_EQ(outputOf(*registry, " spaced "), "spaced");
  EXPECT_EQ(outputOf(*registry, "Weird/Name!"), "weird");
  // Tool names are not trimmed, neither when added nor when looked up, so "spaced" does not find "
  // spaced ". Hook ids are trimmed when added.
  auto miss = registry->Execute(base::background(), "spaced", base::Json::object());
  ASSERT_TRUE(miss.value);
  EXPECT_EQ(miss.value->Error, "unknown tool: spaced");
}

TEST(ToolPluginBaseTest, AddingAToolTwiceReplacesItInPlace) {
  auto registry = NewToolPlugin("p");
  ASSERT_FALSE(registry->AddTool(toolDef("a", "first"), outputs("a1")));
  ASSERT_FALSE(registry->AddTool(toolDef("b"), outputs("b")));
  // Adding "a" again swaps its definition and handler but keeps its place. The list goes from a, b
  // to the new a, b, not to b, a.
  ASSERT_FALSE(registry->AddTool(toolDef("a", "second"), outputs("a2")));
  auto tools = registry->GetTools();
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0], toolDef("a", "second"));
  EXPECT_EQ(tools[1].Name, "b");
  EXPECT_EQ(outputOf(*registry, "a"), "a2");
}

TEST(ToolPluginBaseTest, UnknownToolIsAFailedResultNotAnError) {
  auto registry = NewToolPlugin("p");
  ASSERT_FALSE(registry->AddTool(toolDef("known"), outputs("k")));
  // The lookup is exact: "Known" does not find "known", and an empty name is treated like any
  // other miss.
  for (const std::string name : {"nope", "", "Known"}) {
    auto outcome = registry->Execute(base::background(), name, base::Json::object());
    EXPECT_FALSE(outcome.error) << name;
    ASSERT_TRUE(outcome.value) << name;
    ToolResult want;
    // Just the text is set, so the comparison also requires success to be false and the other
    // fields to have their defaults.
    want.Error = "unknown tool: " + name;
    EXPECT_EQ(*outcome.value, want);
  }
}

TEST(ToolPluginBaseTest, ExecutePassesContextAndArgumentsAndReturnsTheHandlersOutcome) {
  auto registry = NewToolPlugin("p");
  const base::Error failure = base::Error::make("boom");
  base::ContextPtr seenCtx;
  base::Json seenArgs;
  // Returns both a result and an error to show that the registry hands both back untouched.
  // Deciding which text the host sees is left to the SDK, as its request table shows.
  ASSERT_FALSE(registry->AddTool(toolDef("both"), [&](const base::ContextPtr& ctx, const base::Json& args) -> ToolOutcome {
    seenCtx = ctx;
    seenArgs = args;
    ToolResult result;
    result.Output = "partial";
    result.Error = "own text";
    return {result, failure};
  }));
  // Returning neither is allowed at this level. The registry adds no error of its own; "nil tool
  // result" is supplied later by the SDK.
  ASSERT_FALSE(registry->AddTool(toolDef("neither"), [](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    return {std::nullopt, {}};
  }));

  auto ctx = base::background();
  const base::Json args = *base::parseJson(R"({"path":"a.go","n":2})");
  auto both = registry->Execute(ctx, "both", args);
  // Compares pointers, so the handler must have received the very same context and not a new one
  // derived from it.
  EXPECT_EQ(seenCtx, ctx);
  EXPECT_EQ(seenArgs, args);
  EXPECT_TRUE(both.error.is(failure));
  ASSERT_TRUE(both.value);
  EXPECT_EQ(both.value->Output, "partial");
  EXPECT_EQ(both.value->Error, "own text");
  EXPECT_FALSE(both.value->Success);

  auto neither = registry->Execute(ctx, "neither", args);
  EXPECT_FALSE(neither.value);
  EXPECT_FALSE(neither.error);
}

TEST(ToolPluginBaseTest, AddHookChecksInOrderAndLeavesTheRegistryUnchanged) {
  struct Case {
    std::string label;
    HookDefinition def;
    bool withHandler;
    std::string want;
  };
  // The short type is used on purpose: the rule against asynchronous hooks must hold after the
  // type has been put into its full form.
  HookDefinition asyncPre = hookDef("h", "pre_execute");
  asyncPre.Async = true;
  // The checks run in a fixed order: id, tool name, type, synchronous rule, handler. Several rows
  // break more than one rule, and the message shows which check came first. With an empty id, a
  // bogus type, no tool name and no handler, the id is reported. Messages show trimmed values, so
  // " h " appears as "h".
  const std::vector<Case> cases = {
      {"blank id", hookDef(" \t "), true, "hook id is required"},
      {"blank id wins over everything", hookDef("", "bogus", ""), false, "hook id is required"},
      {"blank tool name", hookDef(" h ", "post_execute", "  "), true, R"(hook "h" tool name is required)"},
      {"tool name before type", hookDef("h", "bogus", ""), false, R"(hook "h" tool name is required)"},
      {"unsupported type", hookDef(" h", " bogus "), true, R"(hook "h" type "bogus" is not supported)"},
      {"empty type", hookDef("h", "  "), true, R"(hook "h" type "" is not supported)"},
      {"type is case-sensitive", hookDef("h", "Tool.Failure"), true, R"(hook "h" type "Tool.Failure" is not supported)"},
      {"async pre_execute", asyncPre, true, R"(hook "h": tool.pre_execute must be synchronous)"},
      {"synchronous check before handler", asyncPre, false, R"(hook "h": tool.pre_execute must be synchronous)"},
      {"missing handler", hookDef("h\"q"), false, R"(hook "h\"q" handler is nil)"},
  };
  auto registry = NewToolPlugin("p");
  // With one hook already present, the loop can see whether a refused hook was added or an
  // existing one was lost.
  ASSERT_FALSE(registry->AddHook(hookDef("existing"), decides("allow")));
  for (const auto& c : cases) {
    // An empty handler object stands for the missing handler.
    base::Error err = registry->AddHook(c.def, c.withHandler ? decides("deny") : HookHandler());
    EXPECT_EQ(err.text(), c.want) << c.label;
    EXPECT_EQ(hookIDs(*registry), std::vector<std::string>{"existing"}) << c.label;
  }
}

TEST(ToolPluginBaseTest, HookIsStoredTrimmedAndNormalised) {
  auto registry = NewToolPlugin("p");
  HookDefinition def = hookDef(" edit-hook\t", " post_execute ", "  write_file ");
  def.Priority = 7;
  def.TimeoutSeconds = 2.5;
  // The blanks here are deliberate. This field is stored exactly as given, unlike the id, type and
  // tool name.
  def.OnTimeout = " allow ";
  def.OnError = "deny";
  def.Async = true;
  ASSERT_FALSE(registry->AddHook(def, decides("allow")));

  // Starts from the input and changes the three cleaned fields, so the comparison also proves that
  // every other field was kept.
  HookDefinition want = def;
  want.ID = "edit-hook";
  want.Type = "tool.post_execute";
  want.ToolName = "write_file";
  auto hooks = registry->GetHooks();
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0], want);
}

TEST(ToolPluginBaseTest, SynchronousPreExecuteHookIsAccepted) {
  auto registry = NewToolPlugin("p");
  HookDefinition def = hookDef("guard", "tool.pre_execute");
  def.Async = true;
  // AddHook returns an error value, so true means that the hook was refused. The same definition
  // is accepted below once it is synchronous.
  EXPECT_TRUE(registry->AddHook(def, decides("deny")));
  def.Async = false;
  EXPECT_FALSE(registry->AddHook(def, decides("deny")));
  HookDefinition failureHook = hookDef("f", "failure");
  // The synchronous rule applies to pre_execute; a failure hook may be asynchronous.
  failureHook.Async = true;
  EXPECT_FALSE(registry->AddHook(failureHook, decides("allow")));
  EXPECT_EQ(hookIDs(*registry), (std::vector<std::string>{"guard", "f"}));
}

TEST(ToolPluginBaseTest, ReAddingAHookReplacesItInPlace) {
  auto registry = NewToolPlugin("p");
  ASSERT_FALSE(registry->AddHook(hookDef("a"), decides("first")));
  ASSERT_FALSE(registry->AddHook(hookDef("b"), decides("b")));
  // " a " is trimmed to "a" before the search, so it finds the existing hook. Definition and
  // handler both change, and the hook keeps its first place.
  ASSERT_FALSE(registry->AddHook(hookDef(" a ", "failure", "other"), decides("second")));
  auto hooks = registry->GetHooks();
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0], hookDef("a", "tool.failure", "other"));
  EXPECT_EQ(hooks[1].ID, "b");
  EXPECT_EQ(registry->ExecuteHook(base::background(), "a", HookEvent{}).value.Decision, "second");
}

TEST(ToolPluginBaseTest, RemoveHookTrimsAndKeepsTheOrderOfTheRest) {
  auto registry = NewToolPlugin("p");
  for (const std::string id : {"a", "b", "c"}) ASSERT_FALSE(registry->AddHook(hookDef(id), decides(id)));
  // Here the return value tells whether something was removed, so false for an unknown id is a
  // plain answer, not a failure.
  EXPECT_FALSE(registry->RemoveHook("unknown"));
  EXPECT_FALSE(registry->RemoveHook(""));
  // The id is trimmed as in AddHook, so the spelling used to add a hook also removes it.
  EXPECT_TRUE(registry->RemoveHook("  b\n"));
  EXPECT_FALSE(registry->RemoveHook("b"));
  EXPECT_EQ(hookIDs(*registry), (std::vector<std::string>{"a", "c"}));
  auto gone = registry->ExecuteHook(base::background(), "b", HookEvent{});
  EXPECT_EQ(gone.error.text(), "unknown hook: b");
}

TEST(ToolPluginBaseTest, HookRemovedAndAddedAgainMovesToTheEnd) {
  auto registry = NewToolPlugin("p");
  ASSERT_FALSE(registry->AddHook(hookDef("a"), decides("a")));
  ASSERT_FALSE(registry->AddHook(hookDef("b"), decides("b")));
  ASSERT_TRUE(registry->RemoveHook("a"));
  // Removal gives up the hook's place. The order goes from a, b to b and then to b, a, whereas
  // adding "a" without removing it first would have left it in front.
  ASSERT_FALSE(registry->AddHook(hookDef("a"), decides("a")));
  EXPECT_EQ(hookIDs(*registry), (std::vector<std::string>{"b", "a"}));
}

TEST(ToolPluginBaseTest, ExecuteHookLooksUpTheExactId) {
  auto registry = NewToolPlugin("p");
  const base::Error failure = base::Error::make("hook failed");
  HookEvent seen;
  // Returns a decision and an error together. The registry passes both on, and it is the SDK that
  // later drops the decision.
  ASSERT_FALSE(registry->AddHook(hookDef("h"), [&](const base::ContextPtr&, const HookEvent& event) -> HookOutcome {
    seen = event;
    HookDecision d;
    d.Decision = "deny";
    d.Reason = "why";
    return {d, failure};
  }));

  HookEvent event;
  event.Name = "tool.post_execute";
  event.ChainID = "chain";
  event.Time = base::Time::fromUnix(1700000000, 5);
  auto outcome = registry->ExecuteHook(base::background(), "h", event);
  EXPECT_EQ(seen, event);
  EXPECT_TRUE(outcome.error.is(failure));
  EXPECT_EQ(outcome.value.Decision, "deny");
  EXPECT_EQ(outcome.value.Reason, "why");

  // Adding and removing trim the id, but executing does not, so " h" and "h " both miss the stored
  // "h".
  for (const std::string id : {" h", "h ", "H", ""}) {
    auto miss = registry->ExecuteHook(base::background(), id, event);
    EXPECT_EQ(miss.error.text(), "unknown hook: " + id) << base::quote(id);
    // A miss comes with a default decision beside the error, so callers have to check the error
    // first.
    EXPECT_EQ(miss.value, HookDecision{});
  }
}

TEST(ToolPluginBaseTest, HandlersRunOutsideTheLock) {
  // A handler that registers, lists and removes would deadlock if the
  // registry held its lock while calling it.
  auto registry = NewToolPlugin("p");
  // The handlers capture a plain pointer. A shared one would make the registry own itself through
  // its handlers and keep it from being freed.
  ToolPluginBase* raw = registry.get();
  ASSERT_FALSE(registry->AddHook(hookDef("self"), [raw](const base::ContextPtr&, const HookEvent&) -> HookOutcome {
    HookDecision d;
    // The hook removes its own entry while it is still running, and its decision must nevertheless
    // reach the caller.
    d.Decision = raw->RemoveHook("self") ? "removed" : "kept";
    return {d, {}};
  }));
  ASSERT_FALSE(registry->AddTool(toolDef("grow"), [raw](const base::ContextPtr&, const base::Json&) -> ToolOutcome {
    ToolResult result;
    // An empty error means success, so both calls must succeed. The second one replaces the
    // handler that is currently running.
    result.Success = !raw->AddTool(toolDef("grown"), outputs("g")) && !raw->AddTool(toolDef("grow"), outputs("replaced"));
    result.Output = std::to_string(raw->GetTools().size());
    return {result, {}};
  }));

  EXPECT_EQ(registry->ExecuteHook(base::background(), "self", HookEvent{}).value.Decision, "removed");
  EXPECT_TRUE(registry->GetHooks().empty());
  auto grown = registry->Execute(base::background(), "grow", base::Json::object());
  ASSERT_TRUE(grown.value);
  EXPECT_TRUE(grown.value->Success);
  // Two tools are listed, grow and grown, because replacing grow does not add an entry.
  EXPECT_EQ(grown.value->Output, "2");
  // The replacement takes effect with the next call; the one already running finished with the old
  // handler.
  EXPECT_EQ(outputOf(*registry, "grow"), "replaced");
}

TEST(ToolPluginBaseTest, OffersTheToolAndHookInterfaces) {
  auto registry = NewToolPlugin("developer-tools");
  ASSERT_FALSE(registry->AddTool(toolDef("t"), outputs("t")));
  std::shared_ptr<Plugin> plugin = registry;
  EXPECT_EQ(plugin->PluginID(), "developer-tools");
  // The base class's load stores the configuration, which is why it can be read back on the next
  // line.
  EXPECT_FALSE(plugin->OnLoad(base::background(), *base::parseJson(R"({"k":1})")));
  EXPECT_EQ(registry->Config(), *base::parseJson(R"({"k":1})"));
  auto* tools = dynamic_cast<ToolPlugin*>(plugin.get());
  auto* hooks = dynamic_cast<HookPlugin*>(plugin.get());
  ASSERT_NE(tools, nullptr);
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(dynamic_cast<PTPlugin*>(plugin.get()), nullptr);
  // Without this interface, a configuration update makes the SDK load the plugin again, as the SDK
  // tests show.
  EXPECT_EQ(dynamic_cast<Configurable*>(plugin.get()), nullptr);
  EXPECT_EQ(tools->GetTools().size(), 1u);
  EXPECT_TRUE(hooks->GetHooks().empty());
}

TEST(ToolPluginBaseTest, ConcurrentExecutionWhileHooksChange) {
  auto registry = NewToolPlugin("p");
  constexpr int toolCount = 4;
  constexpr int rounds = 2000;
  for (int i = 0; i < toolCount; ++i) {
    ASSERT_FALSE(registry->AddTool(toolDef("t" + std::to_string(i)), outputs("t" + std::to_string(i))));
  }
  ASSERT_FALSE(registry->AddHook(hookDef("stable"), decides("allow")));

  // Threads count mismatches here instead of using test assertions, and the sum is checked once
  // after they have joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The other captured names outlive them, thanks to the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // The offset makes the threads call different tools in the same round: in round 0, thread
        // 1 calls t1 and thread 3 calls t3.
        const std::string name = "t" + std::to_string((i + t) % toolCount);
        auto outcome = registry->Execute(base::background(), name, base::Json::object());
        if (outcome.error || !outcome.value || outcome.value->Output != name) ++wrong;
        if (registry->ExecuteHook(base::background(), "stable", HookEvent{}).value.Decision != "allow") ++wrong;
        // The writer replaces tools but does not remove any, so a reader must not see the count
        // change even for a moment.
        if (registry->GetTools().size() != toolCount) ++wrong;
        // The loop runs while the writer changes the hooks, so the list must be a copy that stays
        // unaffected.
        for (const auto& def : registry->GetHooks()) {
          // The writer uses untrimmed ids and the short type. A reader that saw either would have
          // caught a hook before it was cleaned up.
          if (def.ID.empty() || def.Type != hooktypes::postExecute) ++wrong;
        }
        // Volatile hooks may come and go; when found they must answer.
        auto volatileHook = registry->ExecuteHook(base::background(), "v" + std::to_string(i % 8), HookEvent{});
        if (!volatileHook.error && volatileHook.value.Decision != "allow") ++wrong;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      if (registry->AddHook(hookDef(" v" + std::to_string(i % 8) + " ", "post_execute"), decides("allow"))) ++wrong;
      // Each round adds one hook and removes the one three numbers ahead, so round 0 adds v0 and
      // tries to remove v3. v0 then lives until round 5, which removes (5 + 3) % 8 = 0. After 2000
      // rounds, v3 to v7 are left beside "stable".
      registry->RemoveHook("v" + std::to_string((i + 3) % 8));
      const std::string name = "t" + std::to_string(i % toolCount);
      // The new handler gives the same output as the old one, so readers get the right answer
      // whichever of the two they meet.
      if (registry->AddTool(toolDef(name), outputs(name))) ++wrong;
    }
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  // Each tool was replaced 500 times, and the original order must have survived.
  EXPECT_EQ(toolNames(*registry), (std::vector<std::string>{"t0", "t1", "t2", "t3"}));
  auto ids = hookIDs(*registry);
  ASSERT_FALSE(ids.empty());
  // This hook was added first and is not removed, so it has to stay in front while the others come
  // and go.
  EXPECT_EQ(ids.front(), "stable");
  for (const auto& id : ids) {
    // An id listed twice would mean that an add had missed the existing entry and appended a
    // second one.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
    EXPECT_FALSE(registry->ExecuteHook(base::background(), id, HookEvent{}).error) << id;
  }
}

}  // namespace
}  // namespace pluginsdk
