// What can still be learnt from a message too long to keep: only its head
// and tail are at hand, and the one huge value (usually "params") lies
// between them. The top-level members before it are read forwards from the
// head and those after it backwards from the tail, so the request's "id" is
// found whether a client writes it first or last, and the client gets an
// answer to its request instead of waiting for one forever.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace mcp {

struct OversizedMessage {
  std::optional<base::Json> id;       // a string or number "id" member
  std::optional<std::string> method;  // a string "method" member
};

OversizedMessage inspectOversized(std::string_view head, std::string_view tail);

}  // namespace mcp
