// request_api: argument checks, the exchange, and the redacted result.
#include "devtools/utilities/http_request.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/tool_spec.h"
#include "devtools/utilities/http_redaction.h"
#include "devtools/utilities/http_transfer.h"
#include "devtools/utilities/http_url.h"

namespace devtools {
namespace {

// Runs one HTTP call for the tool: the JSON arguments are decoded into a plain struct, checked,
// handed to performHTTPExchange and turned into a JSON record. The URL, the ranges, the method and
// the shape of the headers are checked before the exchange, so a bad argument is refused without
// network traffic. Two forms of the URL run side by side: the full one goes into the request, the
// redacted one into the log field, the error prefix and the result. defineTool joins the
// definition, the decoder and the handler; the direct entry point calls that same handler.
constexpr int64_t defaultTimeoutSeconds = 30;
constexpr int64_t defaultMaxBodyBytes = 1048576;
constexpr int64_t maxBodyBytesLimit = 16777216;

std::string asciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The operation as HTTP clients name it in errors: "Get", "Post".
std::string operationName(const std::string& method) {
  // Starts at index 1, so the first letter keeps its case and an empty method passes through:
  // "DELETE" gives "Delete".
  std::string name = method;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
  }
  return name;
}

// Reads "headers": each member under its canonical name, a later member
// replacing an earlier one with the same canonical name. A value that is
// not an object is ignored.
base::Result<std::map<std::string, std::string>> requestHeaders(const base::Json& given) {
  std::map<std::string, std::string> headers;
  if (!given.is_object()) return headers;
  for (const auto& [name, value] : given.items()) {
    if (!value.is_string()) return base::errorf("header {} must be a string", name);
    // The canonical spelling matters beyond duplicates: the transfer code compares names exactly
    // with "Content-Length", "Accept" or "Host", so "content-length" must arrive as
    // "Content-Length" to be recognised.
    headers[canonicalHeaderKey(name)] = value.get<std::string>();
  }
  return headers;
}

base::Json headersRecord(const std::map<std::string, std::vector<std::string>>& headers) {
  base::Json record = base::Json::object();
  for (const auto& [name, values] : headers) {
    // A sensitive header shows one marker however many values it had, so two Set-Cookie lines
    // still give a one-element array.
    record[name] = sensitiveHTTPHeader(name) ? base::Json::array({std::string(redactedMarker)}) : base::Json(values);
  }
  return record;
}

pluginsdk::ToolDef requestAPIDefinition() {
  using pluginsdk::ToolParam;
  return pluginsdk::ToolDef{
      .Name = "request_api",
      .Description = "发送 HTTP API 请求并返回状态、响应头、耗时和受限响应体；用于本地服务和接口调试。",
      .Parameters = {
          ToolParam{.Name = "method", .Type = "string", .Description = "HTTP 方法"},
          ToolParam{.Name = "url", .Type = "string", .Description = "http/https URL", .Required = true},
          ToolParam{.Name = "headers", .Type = "object", .Description = "请求头"},
          ToolParam{.Name = "body", .Type = "string", .Description = "请求体"},
          ToolParam{.Name = "timeout_seconds",
                    .Type = "integer",
                    .Description = "超时 1-300 秒",
                    .Default = base::Json(static_cast<double>(defaultTimeoutSeconds))},
          ToolParam{.Name = "max_body_bytes",
                    .Type = "integer",
                    .Description = "最大响应体，默认 1 MiB",
                    .Default = base::Json(static_cast<double>(defaultMaxBodyBytes))},
      },
  };
}

// Decoded but unchecked arguments. The headers stay JSON because requestHeaders does the type
// check and can name the offending member.
struct requestAPIArgs {
  std::string method;
  std::string url;
  base::Json headers;
  std::string body;
  int64_t timeoutSeconds = 0;
  int64_t maxBodyBytes = 0;
};

requestAPIArgs decodeRequestAPI(const toolArguments& args) {
  // Upper-casing happens here, before the transfer code compares the method with literals such as
  // "HEAD" and "POST"; "post" arrives there as "POST".
  return {asciiUpper(args.text("method", "GET")), args.text("url"),
          args.object("headers"),                 args.text("body"),
          args.integer("timeout_seconds"),        args.integer("max_body_bytes")};
}

pluginsdk::ToolOutcome requestAPIWith(const base::ContextPtr& ctx, const requestAPIArgs& args) {
  const std::string& method = args.method;
  auto url = parseURL(args.url);
  // ok() must come first, since the scheme and host can be read only from a parsed URL.
  if (!url.ok() || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    return failedCall(base::Error::make("url must be an absolute http or https URL", base::ErrorKind::invalidArgument));
  }
  const int64_t timeoutSeconds = args.timeoutSeconds;
  if (timeoutSeconds < 1 || timeoutSeconds > 300) {
    return failedCall(base::Error::make("timeout_seconds must be between 1 and 300", base::ErrorKind::invalidArgument));
  }
  const int64_t maxBodyBytes = args.maxBodyBytes;
  if (maxBodyBytes < 1 || maxBodyBytes > maxBodyBytesLimit) {
    return failedCall(
        base::Error::make("max_body_bytes must be between 1 and 16777216", base::ErrorKind::invalidArgument));
  }
  auto timeout = std::chrono::seconds(timeoutSeconds);
  base::CancelableContext requestCtx = base::withTimeout(ctx, timeout);
  // Cancels the derived context on every return path. It is declared after requestCtx, so it runs
  // while the captured reference is still valid.
  base::ScopeExit releaseContext([&requestCtx] { requestCtx.cancel(); });

  httpExchangeRequest request;
  request.method = method;
  request.url = urlString(*url);
  request.body = args.body;
  // The same span limits the context and the exchange, which counts it once across all redirects,
  // not per hop.
  request.timeout = timeout;
  // The range check above makes this conversion lossless.
  request.maxBodyBytes = static_cast<size_t>(maxBodyBytes);
  // Also checked inside performHTTPExchange; refusing here returns the plain message, without the
  // operation and URL prefix that exchange errors get.
  if (!validHTTPMethod(method)) return failedCall(base::errorf("invalid method {}", base::quote(method)));
  auto headers = requestHeaders(args.headers);
  if (!headers.ok()) return failedCall(headers.error());
  request.headers = std::move(*headers);

  // Only the redacted URL is ever shown or logged.
  std::string shownURL = redactedHTTPURL(*url);
  // A steady clock keeps the duration right when the system time is changed. The span covers every
  // redirect hop.
  auto started = std::chrono::steady_clock::now();
  auto response = performHTTPExchange(requestCtx.ctx, request);
  auto elapsed = std::chrono::steady_clock::now() - started;
  if (!response.ok()) {
    base::processLogger().debug("devtools.request_api_failed", {{"component", "devtools.utilities"},
                                                                {"method", method},
                                                                {"url", shownURL},
                                                                {"err", response.error().text()}});
    // The prefix has the form of Get followed by the quoted redacted URL.
    return failedCall(base::wrap(response.error(), operationName(method) + " " + base::quote(shownURL)));
  }

  base::Json result = base::Json::object();
  result["request"] = base::Json::object({{"method", method}, {"url", shownURL}});
  result["status"] = response->status;
  result["status_code"] = static_cast<int64_t>(response->statusCode);
  result["headers"] = headersRecord(response->headers);
  // Must be read before the next line moves the body away. It counts the bytes kept after the cut,
  // so it is at most max_body_bytes.
  result["body_bytes"] = static_cast<int64_t>(response->body.size());
  result["body"] = std::move(response->body);
  result["truncated"] = response->truncated;
  result["duration_ms"] =
      static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return {structuredResult(result), base::Error()};
}

}  // namespace

toolSpec requestAPITool() { return defineTool<requestAPIArgs>(requestAPIDefinition(), decodeRequestAPI, requestAPIWith); }

pluginsdk::ToolOutcome requestAPI(const base::ContextPtr& ctx, const base::Json& args) {
  // Built once, on the first call, and reused by later ones.
  static const toolSpec tool = requestAPITool();
  return tool.handler(ctx, args);
}

}  // namespace devtools
