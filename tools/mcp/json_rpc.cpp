// Sorting incoming JSON-RPC lines and writing the answers.
#include "mcp/json_rpc.h"

#include <fmt/format.h>

#include <optional>

#include "mcp/json_members.h"
#include "mcp/oversized_message.h"

namespace mcp {
namespace {

IncomingMessage invalid(base::Json id, int code, std::string message) {
  IncomingMessage m;
  m.kind = IncomingMessage::Kind::invalid;
  m.id = std::move(id);
  m.error = {code, std::move(message)};
  return m;
}

// Encoding fails only for values no parser produces (non-finite numbers);
// the line then says so instead of vanishing.
std::string encodeLine(const base::Json& message, const base::Json& id) {
  auto text = base::encodeJson(message);
  if (text.ok()) return std::move(*text);
  return errorLine(id, rpcerrors::internalError, "cannot encode the answer: " + text.error().text());
}

}  // namespace

IncomingMessage classifyMessage(std::string_view line) {
  auto parsed = base::parseJsonKeepingNumbers(line);
  if (!parsed.ok()) {
    // A line that is JSON in its outline (a number too large inside it, a
    // bad escape deep in the params) still shows its id: the client learns
    // which request failed instead of waiting for it.
    const std::optional<base::Json> id = inspectOversized(line, line).id;
    return invalid(id.value_or(nullptr), rpcerrors::parseError, "Parse error: " + parsed.error().text());
  }
  if (parsed->is_array()) {
    IncomingMessage m;
    m.kind = IncomingMessage::Kind::batch;
    m.batch = std::move(*parsed);
    return m;
  }
  return classifyValue(*parsed);
}

IncomingMessage classifyValue(const base::Json& msg) {
  if (!msg.is_object()) return invalid(nullptr, rpcerrors::invalidRequest, "Invalid Request: a message must be an object");

  const base::Json* idMember = memberOf(msg, "id");
  const bool hasId = idMember != nullptr;
  if (hasId && !isIdValue(*idMember)) {
    return invalid(nullptr, rpcerrors::invalidRequest, "Invalid Request: \"id\" must be a string or a number");
  }
  base::Json id = hasId ? *idMember : base::Json();
  if (member(msg, "jsonrpc") != "2.0") {
    return invalid(id, rpcerrors::invalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\"");
  }

  const base::Json* method = memberOf(msg, "method");
  if (method == nullptr) {
    if (hasId && (msg.contains("result") || msg.contains("error"))) {
      IncomingMessage m;
      m.kind = IncomingMessage::Kind::response;
      m.id = std::move(id);
      return m;
    }
    return invalid(id, rpcerrors::invalidRequest, "Invalid Request: no \"method\"");
  }
  if (!method->is_string()) return invalid(id, rpcerrors::invalidRequest, "Invalid Request: \"method\" must be a string");

  IncomingMessage m;
  m.kind = hasId ? IncomingMessage::Kind::request : IncomingMessage::Kind::notification;
  m.id = std::move(id);
  m.method = method->get<std::string>();
  if (const base::Json* params = memberOf(msg, "params"); params != nullptr && !params->is_null()) {
    if (!params->is_object()) {
      return invalid(m.id, rpcerrors::invalidParams, fmt::format("Invalid params: {} takes an object", m.method));
    }
    m.params = *params;
  }
  return m;
}

// The parser embeds only numbers it keeps as written.
bool isIdValue(const base::Json& value) {
  return value.is_string() || value.is_number() || base::isEmbeddedRecord(value);
}

std::string idKey(const base::Json& id) {
  auto text = base::encodeJson(id);
  return text.ok() ? *text : std::string("null");
}

std::string resultLine(const base::Json& id, const base::Json& result) {
  return encodeLine(base::Json::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}), id);
}

std::string errorLine(const base::Json& id, int code, std::string_view message) {
  base::Json error = base::Json::object({{"code", code}, {"message", std::string(message)}});
  auto text = base::encodeJson(base::Json::object({{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}}));
  // Only a non-finite id could fail, and ids come from the parser.
  return text.ok() ? *text : std::string(R"({"error":{"code":-32603,"message":"cannot encode"},"id":null,"jsonrpc":"2.0"})");
}

std::string notificationLine(std::string_view method, const base::Json& params) {
  return encodeLine(base::Json::object({{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}}),
                    nullptr);
}

}  // namespace mcp
