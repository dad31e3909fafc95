// The one message record of the bus and the small records that ride inside
// envelopes: flags, meta, error payloads and the hello request and response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

namespace pluginbus {

using Kind = std::string;

namespace kinds {
inline constexpr std::string_view request = "REQUEST";
inline constexpr std::string_view response = "RESPONSE";
inline constexpr std::string_view error = "ERROR";
inline constexpr std::string_view event = "EVENT";
inline constexpr std::string_view cancel = "CANCEL";
inline constexpr std::string_view ack = "ACK";
}  // namespace kinds

struct Flags {
  bool OneWay = false;
  bool NeedsAck = false;
  bool Compress = false;
  bool Urgent = false;
  bool operator==(const Flags&) const = default;
};

struct Meta {
  std::string PluginID;
  std::string TraceID;
  uint64_t Seq = 0;
  std::optional<base::Time> Deadline;
  std::vector<std::string> Caps;
  std::string IdemKey;
  bool operator==(const Meta&) const = default;
};

struct EnvelopeErrorPayload {
  std::string Code;
  std::string Message;
  bool Retryable = false;
  std::optional<base::Json> Details;  // an object of generic values
  bool operator==(const EnvelopeErrorPayload&) const = default;
};

struct Envelope {
  std::string JSONRPC;
  std::string ID;
  std::string ReplyTo;
  std::string Kind;  // a `Kind`
  std::string Method;
  std::optional<base::Json> Result;
  std::optional<EnvelopeErrorPayload> Error;
  std::optional<base::Json> Params;
  pluginbus::Flags Flags;
  pluginbus::Meta Meta;
  bool operator==(const Envelope&) const = default;
};

struct HelloRequest {
  std::string PluginID;
  std::string Name;
  std::string Version;
  int64_t ProtocolVersion = 0;
  std::string Transport;
  std::vector<std::string> CapsWanted;
  std::vector<std::string> CapsProvides;
};

struct HelloResponse {
  int64_t ProtocolVersion = 0;
  std::string ServerVersion;
  std::string ServerTime;
  std::vector<std::string> CapsGranted;
  int64_t HeartbeatInterval = 0;
  int64_t MaxFrameBytes = 0;
};

// Writers: each record in its own key order with its omission rules.
void writeJson(base::JsonWriter& w, const Flags& flags);
void writeJson(base::JsonWriter& w, const Meta& meta);
void writeJson(base::JsonWriter& w, const EnvelopeErrorPayload& payload);
void writeJson(base::JsonWriter& w, const Envelope& env);
void writeJson(base::JsonWriter& w, const HelloRequest& hello);
void writeJson(base::JsonWriter& w, const HelloResponse& hello);

// The answer to a request: a RESPONSE carrying the result, or an ERROR with
// code "INTERNAL", the error's text and "retryable" false.
Envelope answerFor(const Envelope& request, base::Result<base::Json> result);

// Compact JSON of an envelope ("encode envelope" errors are the caller's).
base::Result<std::string> encodeEnvelope(const Envelope& env);

// Readers from generic values. Unknown keys are ignored; a key holding null
// leaves the field at its zero value; a value of the wrong type is an error.
base::Result<Envelope> envelopeFromJson(base::Json&& value);
base::Result<EnvelopeErrorPayload> errorPayloadFromJson(const base::Json& value);
base::Result<HelloRequest> helloRequestFromJson(const base::Json& value);
base::Result<HelloResponse> helloResponseFromJson(const base::Json& value);

// A record as a generic value: encoded, then parsed again.
template <typename Record>
base::Result<base::Json> toGeneric(const Record& record) {
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, record);
  if (w.error()) return w.error();
  return base::parseJson(out);
}

}  // namespace pluginbus
