// JSON-RPC 2.0 as the Model Context Protocol carries it over standard
// streams: one message per line, sorted into requests, notifications and
// responses, and the lines the server writes back. Every line written is
// compact JSON without a raw line feed, so it can never split a message.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace mcp {

namespace rpcerrors {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
// In the range JSON-RPC leaves to servers; the number other protocols on
// JSON-RPC use for the same condition.
inline constexpr int serverNotInitialized = -32002;
}  // namespace rpcerrors

struct RpcError {
  int code = 0;
  std::string message;
};

// One incoming line, sorted.
struct IncomingMessage {
  enum class Kind { request, notification, response, invalid, batch };
  Kind kind = Kind::invalid;
  base::Json id;       // a request's or response's id; for `invalid`, the id to answer (null when unknown)
  std::string method;  // requests and notifications
  base::Json params;   // an object, or null when the message had none
  RpcError error;      // for `invalid`: the answer it gets
  base::Json batch;    // for `batch`: the array's elements, each still to be sorted
};

// Sorts one line. A request whose params are neither an object nor absent
// is `invalid` with invalidParams, since every method here takes an object.
// Numbers a double would change (ids beyond 2^53 among them) are kept as
// written, so every id and progress token goes back exactly as it came.
// An array is a batch, its elements sorted by classifyValue.
IncomingMessage classifyMessage(std::string_view line);
// Sorts one message already parsed (a line's object, or a batch element).
IncomingMessage classifyValue(const base::Json& msg);

// Whether a value can be an id or a progress token: a string or a number,
// a number kept as written included.
bool isIdValue(const base::Json& value);

// The same id in the form used as a map key ("7" and "\"7\"" differ).
std::string idKey(const base::Json& id);

std::string resultLine(const base::Json& id, const base::Json& result);
std::string errorLine(const base::Json& id, int code, std::string_view message);
std::string notificationLine(std::string_view method, const base::Json& params);

}  // namespace mcp
