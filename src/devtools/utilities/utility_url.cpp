// The "url" utility domain: query-component escaping and unescaping, and a
// parse that splits a reference into scheme, host, decoded path, query
// parameters and fragment. It shares the request tool's URL parser, so both
// read URLs the way Go's net/url does; errors read "parse %q: <cause>".
#include <string>

#include "base/error.h"
#include "base/log.h"
#include "devtools/utilities/http_url.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

base::Error parseError(std::string_view url, const base::Error& cause) {
  return base::wrapAs(cause, "parse " + base::quote(url), base::ErrorKind::invalidArgument);
}

base::Json queryRecord(std::string_view rawQuery) {
  base::Json values = base::Json::object();
  for (const auto& [name, list] : parseQuery(rawQuery)) values[name] = list;
  return values;
}

base::Result<base::Json> parseURLRecord(std::string_view raw) {
  // The reference is parsed on its own so that its errors name it without
  // the fragment; a bad fragment's error names the whole text.
  const std::size_t hash = raw.find('#');
  const std::string_view reference = raw.substr(0, hash);
  auto url = parseURL(reference);
  if (!url.ok()) return parseError(reference, url.error());
  std::string fragment;
  if (hash != std::string_view::npos) {
    auto decoded = fragmentUnescape(raw.substr(hash + 1));
    if (!decoded.ok()) return parseError(raw, decoded.error());
    fragment = std::move(*decoded);
  }
  return base::Json::object({{"scheme", url->scheme},
                             {"host", url->host},
                             {"path", url->path},
                             {"query", queryRecord(url->rawQuery)},
                             {"fragment", fragment}});
}

}  // namespace

base::Result<base::Json> urlUtility(std::string_view operation, std::string_view input) {
  if (operation == "encode") return base::Json(queryEscape(input));
  if (operation == "decode") {
    auto text = queryUnescape(input);
    if (!text.ok()) return text.error();
    return base::Json(std::move(*text));
  }
  if (operation == "parse") return parseURLRecord(input);
  return base::Error::make("url operation must be encode, decode, or parse");
}

}  // namespace devtools
