// run_utility: reads the common arguments, hands the call to its domain and
// wraps the domain's output in the result record.
#include "devtools/utilities/utility_operations.h"

#include <optional>
#include <string>
#include <utility>

#include "base/log.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/tool_spec.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

// No operation name has a letter outside ASCII, and no other letter lowers
// to one that could complete a name, so ASCII lowering is exact here.
std::string lowerASCII(std::string text) {
  for (char& c : text) {
    // Bytes outside A-Z, including those of multi-byte characters, stay as they are; "SHA256"
    // becomes "sha256".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Puts a plain value under the "output" key, the shape shared by the domains that return bare
// JSON.
utilityOutput asOutput(base::Json value) { return utilityOutput{"output", std::move(value)}; }

// A domain's error passes through unchanged. The unwrapped value is a base::Json, so the inner
// call picks the overload above and does not recurse.
base::Result<utilityOutput> asOutput(base::Result<base::Json> value) {
  if (!value.ok()) return value.error();
  return asOutput(std::move(*value));
}

pluginsdk::ToolDef runUtilityDefinition() {
  using pluginsdk::ToolParam;
  // The Enum list has to match the branches of runUtilityWith: a domain named only here would end
  // in its "unsupported utility domain" error.
  return pluginsdk::ToolDef{
      .Name = "run_utility",
      .Description = "运行无副作用开发者实用工具：JSON、Base64、hex、URL、hash、UUID、时间和正则。",
      .Parameters = {
          ToolParam{.Name = "domain",
                    .Type = "string",
                    .Description = "工具领域",
                    .Required = true,
                    .Enum = {"json", "base64", "hex", "url", "hash", "uuid", "time", "regex"},
                    .Default = base::Json("")},
          ToolParam{.Name = "operation", .Type = "string", .Description = "领域内操作", .Required = true},
          ToolParam{.Name = "input", .Type = "string", .Description = "输入文本"},
          ToolParam{.Name = "options", .Type = "object", .Description = "操作选项"},
      },
  };
}

struct runUtilityArgs {
  std::string domain;
  std::string operation;
  std::string input;
  base::Json givenInput;  // the input when the call gave a number, else null
  base::Json options;
};

runUtilityArgs decodeRunUtility(const toolArguments& args) {
  // Options that are not an object read as absent; the readers then give
  // their defaults.
  base::Json options = args.object("options");
  if (options.is_null()) options = base::Json::object();
  return {args.text("domain"), lowerASCII(args.text("operation")), args.text("input"), args.number("input"),
          std::move(options)};
}

pluginsdk::ToolOutcome runUtilityWith(const base::ContextPtr& ctx, const runUtilityArgs& args) {
  const std::string& domain = args.domain;
  const std::string& operation = args.operation;
  const std::string& input = args.input;
  const base::Json* options = &args.options;

  std::optional<base::Result<utilityOutput>> outcome;
  if (domain == "json") {
    outcome = jsonUtility(operation, input);
  } else if (domain == "base64") {
    outcome = asOutput(base64Utility(operation, input));
  } else if (domain == "hex") {
    outcome = asOutput(hexUtility(operation, input));
  } else if (domain == "url") {
    outcome = asOutput(urlUtility(operation, input));
  } else if (domain == "hash") {
    outcome = asOutput(hashUtility(operation, input));
  } else if (domain == "uuid") {
    outcome = asOutput(uuidUtility(operation, *options));
  } else if (domain == "time") {
    outcome = asOutput(timeUtility(operation, input, args.givenInput));
  } else if (domain == "regex") {
    outcome = asOutput(regexUtility(ctx, operation, input, *options));
  } else {
    return {std::nullopt, base::errorf("unsupported utility domain {}", base::quote(domain))};
  }

  if (!outcome->ok()) return {std::nullopt, outcome->error()};
  base::Json record = base::Json::object({{"domain", domain}, {"operation", operation}});
  record[(*outcome)->key] = std::move((*outcome)->value);
  return {structuredResult(record), base::Error()};
}

}  // namespace

toolSpec runUtilityTool() { return defineTool<runUtilityArgs>(runUtilityDefinition(), decodeRunUtility, runUtilityWith); }

pluginsdk::ToolOutcome runUtility(const base::ContextPtr& ctx, const base::Json& args) {
  // Built on the first call and reused by later ones; the language makes this initialization
  // happen once even when threads race to it.
  static const toolSpec tool = runUtilityTool();
  return tool.handler(ctx, args);
}

}  // namespace devtools
