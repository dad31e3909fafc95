// URLs as the request tool reads and echoes them: parsing, writing out and
// query encoding with the rules of Go's net/url (Parse, URL.String,
// URL.Query, Values.Encode), so a URL round-trips to the same text the
// platform's reference HTTP client would send and show.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace devtools {

struct parsedURL {
  std::string scheme;  // lower case
  std::string opaque;  // rootless text after "scheme:" (no authority)
  bool hasUser = false;
  std::string username;  // unescaped
  std::string password;  // unescaped
  bool passwordSet = false;
  std::string host;  // unescaped, with the port
  std::string path;  // unescaped
  std::string rawPath;  // the original escaping when it differs from the default
  bool forceQuery = false;  // a lone "?" with nothing after it
  std::string rawQuery;
  std::string fragment;  // unescaped
  std::string rawFragment;
};

// Parses a URL reference (a "#" starts the fragment). Fails, with net/url's
// texts, on control characters, bad percent escapes,
// invalid ports, an unclosed "[" and characters a host may not hold.
base::Result<parsedURL> parseURL(std::string_view raw);

// The URL written out again, with the default escaping where the original
// escaping is not valid.
std::string urlString(const parsedURL& url);

// A query's parameters by name, in byte order, each with its values in order.
using queryValues = std::map<std::string, std::vector<std::string>>;

// The parameters of a raw query; pairs that are malformed (a bad escape, a
// semicolon) are left out.
queryValues parseQuery(std::string_view rawQuery);

// "name=value" pairs joined by "&", sorted by name, both query-escaped.
std::string encodeQuery(const queryValues& values);

// Query-component escaping: space as "+", everything but letters, digits
// and "-_.~" as %XX with upper-case hex digits.
std::string queryEscape(std::string_view text);

// The inverse: %XX as its byte and "+" as a space; a malformed escape fails
// with "invalid URL escape %q".
base::Result<std::string> queryUnescape(std::string_view text);

// A fragment's text (after "#") unescaped, with the same error.
base::Result<std::string> fragmentUnescape(std::string_view text);

}  // namespace devtools
