// A tool as a feature offers it: its definition (what the host's agent is
// told), the decoding of its arguments and its handler, kept together. The
// decoding reads each argument against the definition, so a parameter's
// default is stated once, in the definition, and a name the definition does
// not declare is caught by the catalogue's tests instead of silently reading
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "pluginsdk/plugin.h"
#include "pluginsdk/records.h"

namespace devtools {

// One call's arguments read against the tool's definition, with the readers
// of argument_readers.h. The one-argument readers default to the declared
// default (or the type's empty value when none is declared); the readers
// with a fallback are for parameters that declare none, whose default
// depends on the call (a service task runs in the background by default).
class toolArguments {
 public:
  // Both are read in place: they must outlive the reader.
  toolArguments(const pluginsdk::ToolDef& def, const base::Json& args) : def_(def), args_(args) {}
  toolArguments(const pluginsdk::ToolDef& def, base::Json&& args) = delete;
  toolArguments(pluginsdk::ToolDef&& def, const base::Json& args) = delete;

  std::string text(std::string_view name) const;
  std::string text(std::string_view name, std::string fallback) const;
  bool flag(std::string_view name) const;
  bool flag(std::string_view name, bool fallback) const;
  int64_t integer(std::string_view name) const;
  int64_t integer(std::string_view name, int64_t fallback) const;
  // A list of texts; anything but a list (or null) fails.
  base::Result<std::vector<std::string>> textList(std::string_view name) const;
  // Whether the call gave the argument at all (null counts as not given),
  // for a default the handler decides per call although the definition
  // announces one.
  bool given(std::string_view name) const;
  // The argument when it is an object, else null.
  base::Json object(std::string_view name) const;
  // The argument when it is a number, else null: for a handler that takes
  // a number as it was given rather than its text form.
  base::Json number(std::string_view name) const;

  // The first misuse of the definition by the decoding: a parameter it does
  // not declare, or a fallback given for one that declares a default.
  const base::Error& misuse() const { return misuse_; }

 private:
  const pluginsdk::ToolParam* declared(std::string_view name) const;
  // The argument under a declared name, or nothing when it is missing.
  const base::Json* member(std::string_view name) const;
  base::Json declaredDefault(std::string_view name) const;
  void checkFallback(std::string_view name) const;

  const pluginsdk::ToolDef& def_;
  const base::Json& args_;
  mutable base::Error misuse_;
};

struct toolSpec {
  pluginsdk::ToolDef definition;
  // Serves a call: decodes the arguments and runs.
  std::function<pluginsdk::ToolOutcome(const base::ContextPtr&, const base::Json&)> handler;
  // Decodes the arguments without running and answers the decoding's misuse
  // of the definition, if any (for the catalogue's tests).
  std::function<base::Error(const base::Json&)> checkDecoding;
};

// A call that failed: the registry answers it as a failed result carrying
// the error's text.
inline pluginsdk::ToolOutcome failedCall(base::Error err) { return {std::nullopt, std::move(err)}; }

// The schema of a list parameter's items: every list parameter takes texts.
inline base::Json textItemsSchema() { return base::Json::object({{"type", "string"}}); }

// The registry's handler for a decoded misuse: a failed result naming it.
pluginsdk::ToolOutcome toolDefinitionMisuse(const pluginsdk::ToolDef& def, const base::Error& misuse);

// A tool whose arguments decode into `Args` (a plain record; list errors
// travel inside it so that the handler reports them in its own order) and
// whose handler runs on the decoded record.
template <typename Args>
toolSpec defineTool(pluginsdk::ToolDef def, Args (*decode)(const toolArguments&),
                    std::function<pluginsdk::ToolOutcome(const base::ContextPtr&, const Args&)> run) {
  auto shared = std::make_shared<const pluginsdk::ToolDef>(def);
  toolSpec spec;
  spec.definition = std::move(def);
  spec.handler = [shared, decode, run = std::move(run)](const base::ContextPtr& ctx, const base::Json& args) {
    toolArguments reader(*shared, args);
    Args decoded = decode(reader);
    if (reader.misuse()) return toolDefinitionMisuse(*shared, reader.misuse());
    return run(ctx, decoded);
  };
  spec.checkDecoding = [shared, decode](const base::Json& args) {
    toolArguments reader(*shared, args);
    (void)decode(reader);
    return reader.misuse();
  };
  return spec;
}

}  // namespace devtools
