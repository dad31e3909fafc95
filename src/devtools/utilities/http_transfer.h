// One HTTP exchange over libcurl: sends a request, follows up to ten
// redirects, and reads the final response's headers and at most the body
// cap plus one byte. Each exchange has its own handles; nothing is shared
// between calls, so exchanges may run on any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace devtools {

struct httpExchangeRequest {
  std::string method;  // upper case
  std::string url;     // absolute http or https URL, as written out after parsing
  // Canonical header name to value; sent as given.
  std::map<std::string, std::string> headers;
  std::string body;  // empty: none (POST, PUT and PATCH send an empty one)
  std::chrono::milliseconds timeout{30000};
  size_t maxBodyBytes = 1 << 20;
};

struct httpExchangeResponse {
  std::string status;  // "404 Not Found": the status line after the protocol
  long statusCode = 0;
  // Canonical header name to its values in arrival order, final response
  // only (no interim 1xx or redirect responses, no trailers).
  std::map<std::string, std::vector<std::string>> headers;
  std::string body;  // at most maxBodyBytes
  bool truncated = false;  // the body went on past maxBodyBytes
};

// Runs the exchange until the response body is read, the cap is passed, the
// timeout passes or the context ends. Redirects (301, 302, 303, 307, 308
// with a Location) are followed up to ten times: 301 to 303 continue with
// GET and no body, 307 and 308 repeat the request; credential headers stay
// behind when a redirect leaves the original scheme, host and port. An HTTP
// error status is a response, not an error. Errors: "context canceled" or
// "context deadline exceeded" (keeping their kinds), "stopped after 10
// redirects", "unsupported protocol scheme %q", an invalid method or header
// (refused before anything is sent), and the transport's own message.
base::Result<httpExchangeResponse> performHTTPExchange(const base::ContextPtr& ctx,
                                                       const httpExchangeRequest& request);

// True when the method is a non-empty token, as HTTP requires.
bool validHTTPMethod(std::string_view method);

}  // namespace devtools
