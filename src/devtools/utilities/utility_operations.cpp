// run_utility: reads the common arguments, hands the call to its domain and
// wraps the domain's output in the result record.
#include "devtools/utilities/utility_operations.h"

#include <optional>
#include <string>
#include <utility>

#include "base/log.h"
#include "devtools/core/argument_readers.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

// No operation name has a letter outside ASCII, and no other letter lowers
// to one that could complete a name, so ASCII lowering is exact here.
std::string lowerASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

utilityOutput asOutput(base::Json value) { return utilityOutput{"output", std::move(value)}; }

base::Result<utilityOutput> asOutput(base::Result<base::Json> value) {
  if (!value.ok()) return value.error();
  return asOutput(std::move(*value));
}

}  // namespace

pluginsdk::ToolOutcome runUtility(const base::ContextPtr& ctx, const base::Json& args) {
  const std::string domain = stringValue(args, "domain", "");
  const std::string operation = lowerASCII(stringValue(args, "operation", ""));
  const std::string input = stringValue(args, "input", "");
  // Options that are not an object read as absent; the readers then give
  // their defaults.
  static const base::Json noOptions = base::Json::object();
  const base::Json* options = &noOptions;
  if (args.is_object()) {
    auto it = args.find("options");
    if (it != args.end() && it->is_object()) options = &*it;
  }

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
    outcome = asOutput(timeUtility(operation, input));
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

}  // namespace devtools
