// The frame a tool result goes out in, built the way the plug-in SDK answers
// a "tool.execute" request, for tests that check an answer fits the bus.
#pragma once

#include <cstddef>
#include <limits>

#include "base/json.h"
#include "pluginbus/envelope.h"
#include "pluginsdk/records.h"

namespace devtoolstest {

// The body length of the answer frame carrying `result`; the largest size
// when it cannot be encoded.
inline size_t answerFrameBytes(const pluginsdk::ToolResult& result) {
  pluginbus::Envelope request;
  request.JSONRPC = "2.0";
  request.ID = "00000000-0000-4000-8000-000000000000";
  request.Kind = std::string(pluginbus::kinds::request);
  request.Method = "tool.execute";
  auto body = pluginbus::encodeEnvelope(pluginbus::answerFor(request, base::recordJson(result)));
  return body.ok() ? body->size() : std::numeric_limits<size_t>::max();
}

}  // namespace devtoolstest
