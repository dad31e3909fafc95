// What the request tool hides from its result: credentials in response
// headers and in the echoed URL. The request itself is never altered; only
// what the result shows is redacted.
#pragma once

#include <string>
#include <string_view>

#include "devtools/utilities/http_url.h"

namespace devtools {

// The marker that replaces a hidden value.
inline constexpr std::string_view redactedMarker = "[redacted]";

// True for "authorization", "proxy-authorization", "cookie", "set-cookie",
// "api-key" and "x-api-key", compared after trimming and without regard to
// case.
bool sensitiveHTTPHeader(std::string_view name);

// True when the parameter name, lowered, contains "token", "secret", "key",
// "signature" or "password".
bool sensitiveQueryParameter(std::string_view name);

// The URL without its user information, every sensitive query parameter's
// values replaced by the single value "[redacted]", the query encoded again
// sorted by name. A fragment written as parameters ("#access_token=...")
// that mentions one of the words is rewritten the same way.
std::string redactedHTTPURL(const parsedURL& url);

// The canonical form of a header name: first letter and every letter after
// a hyphen upper case, the rest lower case ("content-type" is
// "Content-Type"). A name holding a byte that is not a token character is
// returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

// Whether the name is a non-empty token (the characters a header name may
// hold).
bool validHeaderName(std::string_view name);

}  // namespace devtools
