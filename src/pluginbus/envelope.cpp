// Envelope records to and from JSON, with the wire's key order and omission
// rules.
#include "pluginbus/envelope.h"

#include "base/json_fields.h"

namespace pluginbus {
namespace {

using base::ObjectReader;

// Turns envelopes and handshake records into JSON text and parsed JSON back into records.
// encodeEnvelope drives the writeJson overloads, which nest flags, meta and the error payload
// inside the envelope; envelopeFromJson calls the matching readers for the same parts. The readers
// chain their field reads with ||, so the first failure ends the chain and is returned in place of
// a half-filled record. A key name appears once in a writer and once in its reader, and the two
// must change together. The functions share no state.
base::Result<Flags> flagsFromJson(const base::Json& v) {
  Flags f;
  if (v.is_null()) return f;
  if (!v.is_object()) return base::recordTypeError("Flags", v);
  ObjectReader r(v);
  base::Error err;
  if ((err = r.boolean("one_way", f.OneWay)) || (err = r.boolean("needs_ack", f.NeedsAck)) ||
      (err = r.boolean("compress", f.Compress)) || (err = r.boolean("urgent", f.Urgent))) {
    return err;
  }
  return f;
}

base::Result<Meta> metaFromJson(const base::Json& v) {
  Meta m;
  // Null counts as an empty record, as for the flags; any other value that is not an object is an
  // error.
  if (v.is_null()) return m;
  if (!v.is_object()) return base::recordTypeError("Meta", v);
  ObjectReader r(v);
  base::Error err;
  if ((err = r.str("plugin_id", m.PluginID)) || (err = r.str("trace_id", m.TraceID)) ||
      (err = r.unsignedInteger("seq", m.Seq)) || (err = r.strings("caps", m.Caps)) ||
      (err = r.str("idem_key", m.IdemKey))) {
    return err;
  }
  if ((err = r.optionalTime("deadline", m.Deadline))) return err;
  return m;
}

}  // namespace

// False flags are left out, so a record with none set is written as {}.
void writeJson(base::JsonWriter& w, const Flags& flags) {
  w.beginObject();
  if (flags.OneWay) { w.key("one_way"); w.boolean(true); }
  if (flags.NeedsAck) { w.key("needs_ack"); w.boolean(true); }
  if (flags.Compress) { w.key("compress"); w.boolean(true); }
  if (flags.Urgent) { w.key("urgent"); w.boolean(true); }
  w.endObject();
}

// Empty strings and lists, a zero Seq and an unset deadline are left out, so a reader cannot tell
// them from fields that were never set.
void writeJson(base::JsonWriter& w, const Meta& meta) {
  w.beginObject();
  if (!meta.PluginID.empty()) { w.key("plugin_id"); w.string(meta.PluginID); }
  if (!meta.TraceID.empty()) { w.key("trace_id"); w.string(meta.TraceID); }
  // Numbers are written through double, which holds whole values exactly up to 2^53.
  if (meta.Seq != 0) { w.key("seq"); w.number(static_cast<double>(meta.Seq)); }
  if (meta.Deadline) { w.key("deadline"); w.string(base::formatRFC3339UTC(*meta.Deadline)); }
  if (!meta.Caps.empty()) { w.key("caps"); w.stringList(meta.Caps); }
  if (!meta.IdemKey.empty()) { w.key("idem_key"); w.string(meta.IdemKey); }
  w.endObject();
}

// Code, message and retryable are written even when empty or false; only details may be missing.
void writeJson(base::JsonWriter& w, const EnvelopeErrorPayload& payload) {
  w.beginObject();
  w.key("code"); w.string(payload.Code);
  w.key("message"); w.string(payload.Message);
  w.key("retryable"); w.boolean(payload.Retryable);
  // The pointer-like test comes first because the later ones read the value. Empty details are
  // dropped like null ones, so they do not survive a round trip.
  if (payload.Details && !payload.Details->is_null() && !payload.Details->empty()) {
    w.key("details"); w.value(*payload.Details);
  }
  w.endObject();
}

// The calls below fix the key order. With only JSONRPC "2.0" and ID "7" set, the text is
// {"jsonrpc":"2.0","id":"7","kind":"","flags":{},"meta":{}}: kind, flags and meta appear even when
// empty.
void writeJson(base::JsonWriter& w, const Envelope& env) {
  w.beginObject();
  w.key("jsonrpc"); w.string(env.JSONRPC);
  if (!env.ID.empty()) { w.key("id"); w.string(env.ID); }
  if (!env.ReplyTo.empty()) { w.key("reply_to"); w.string(env.ReplyTo); }
  w.key("kind"); w.string(env.Kind);
  if (!env.Method.empty()) { w.key("method"); w.string(env.Method); }
  // A null result is left out, so a successful answer carrying null has no result key and is known
  // by its kind alone.
  if (env.Result && !env.Result->is_null()) { w.key("result"); w.value(*env.Result); }
  if (env.Error) { w.key("error"); writeJson(w, *env.Error); }
  if (env.Params && !env.Params->is_null()) { w.key("params"); w.value(*env.Params); }
  w.key("flags"); writeJson(w, env.Flags);
  w.key("meta"); writeJson(w, env.Meta);
  w.endObject();
}

// Only plugin_id is written unconditionally; a protocol version of 0 counts as not given and is
// left out.
void writeJson(base::JsonWriter& w, const HelloRequest& hello) {
  w.beginObject();
  w.key("plugin_id"); w.string(hello.PluginID);
  if (!hello.Name.empty()) { w.key("name"); w.string(hello.Name); }
  if (!hello.Version.empty()) { w.key("version"); w.string(hello.Version); }
  if (hello.ProtocolVersion != 0) { w.key("protocol_version"); w.number(static_cast<double>(hello.ProtocolVersion)); }
  if (!hello.Transport.empty()) { w.key("transport"); w.string(hello.Transport); }
  if (!hello.CapsWanted.empty()) { w.key("caps_want"); w.stringList(hello.CapsWanted); }
  if (!hello.CapsProvides.empty()) { w.key("caps_provides"); w.stringList(hello.CapsProvides); }
  w.endObject();
}

// Unlike the request, the response writes each key, zeros and empty strings included.
void writeJson(base::JsonWriter& w, const HelloResponse& hello) {
  w.beginObject();
  w.key("protocol_version"); w.number(static_cast<double>(hello.ProtocolVersion));
  w.key("server_version"); w.string(hello.ServerVersion);
  w.key("server_time"); w.string(hello.ServerTime);
  // A list never filled is written as null, as the wire has always had it.
  w.key("caps_granted");
  if (hello.CapsGranted.empty()) w.null(); else w.stringList(hello.CapsGranted);
  w.key("heartbeat_interval"); w.number(static_cast<double>(hello.HeartbeatInterval));
  w.key("max_frame_bytes"); w.number(static_cast<double>(hello.MaxFrameBytes));
  w.endObject();
}

// The answer carries the request's own ID, since that is what Conn::deliver looks up in pending_;
// ReplyTo stays empty.
Envelope answerFor(const Envelope& request, base::Result<base::Json> result) {
  Envelope answer;
  answer.JSONRPC = "2.0";
  answer.ID = request.ID;
  if (result.ok()) {
    answer.Kind = std::string(kinds::response);
    answer.Result = std::move(*result);
  } else {
    answer.Kind = std::string(kinds::error);
    // A failure becomes code "INTERNAL", not retryable and without details. If the error text is
    // "no such file", a caller using Conn gets the error "INTERNAL: no such file".
    answer.Error = EnvelopeErrorPayload{"INTERNAL", result.error().text(), false, std::nullopt};
  }
  return answer;
}

base::Result<std::string> encodeEnvelope(const Envelope& env) {
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, env);
  // The writer is asked for its error once, after the whole envelope; on failure the partial text
  // is dropped with out.
  if (w.error()) return w.error();
  return out;
}

base::Result<EnvelopeErrorPayload> errorPayloadFromJson(const base::Json& v) {
  EnvelopeErrorPayload p;
  // Null is refused here, unlike in flags and meta.
  if (!v.is_object()) return base::recordTypeError("EnvelopeErrorPayload", v);
  ObjectReader r(v);
  base::Error err;
  if ((err = r.str("code", p.Code)) || (err = r.str("message", p.Message)) || (err = r.boolean("retryable", p.Retryable))) {
    return err;
  }
  if ((err = r.object("details", p.Details))) return err;
  return p;
}

// Consumes v: after success its result and params have been moved from, so the caller must not
// read them there. Kind is not checked against the known kinds; Conn::deliver drops those it does
// not route.
base::Result<Envelope> envelopeFromJson(base::Json&& v) {
  if (!v.is_object()) return base::recordTypeError("Envelope", v);
  Envelope env;
  // Reads from v itself, so the payload moves have to stay after the last use of r. The error
  // returns also come before those moves, leaving the payloads in place on failure.
  ObjectReader r(v);
  base::Error err;
  if ((err = r.str("jsonrpc", env.JSONRPC)) || (err = r.str("id", env.ID)) || (err = r.str("reply_to", env.ReplyTo)) ||
      (err = r.str("kind", env.Kind)) || (err = r.str("method", env.Method))) {
    return err;
  }
  if (const base::Json* e = r.find("error")) {
    auto payload = errorPayloadFromJson(*e);
    if (!payload.ok()) return payload.error();
    env.Error = std::move(*payload);
  }
  if (const base::Json* f = r.find("flags")) {
    auto flags = flagsFromJson(*f);
    if (!flags.ok()) return flags.error();
    env.Flags = *flags;
  }
  if (const base::Json* m = r.find("meta")) {
    auto meta = metaFromJson(*m);
    if (!meta.ok()) return meta.error();
    env.Meta = std::move(*meta);
  }
  // Payloads are moved out of the parsed document, not copied.
  if (auto it = v.find("result"); it != v.end() && !it->is_null()) env.Result = std::move(*it);
  // Null is treated as absent, matching the writer, so params holds either a real value or
  // nothing.
  if (auto it = v.find("params"); it != v.end() && !it->is_null()) env.Params = std::move(*it);
  return env;
}

// A version that is not an integer or a list of the wrong type fails the whole record, and the
// fields already read are discarded.
base::Result<HelloRequest> helloRequestFromJson(const base::Json& v) {
  if (!v.is_object()) return base::recordTypeError("HelloRequest", v);
  HelloRequest h;
  ObjectReader r(v);
  base::Error err;
  if ((err = r.str("plugin_id", h.PluginID)) || (err = r.str("name", h.Name)) || (err = r.str("version", h.Version)) ||
      (err = r.integer("protocol_version", h.ProtocolVersion)) || (err = r.str("transport", h.Transport)) ||
      (err = r.strings("caps_want", h.CapsWanted)) || (err = r.strings("caps_provides", h.CapsProvides))) {
    return err;
  }
  return h;
}

base::Result<HelloResponse> helloResponseFromJson(const base::Json& v) {
  if (!v.is_object()) return base::recordTypeError("HelloResponse", v);
  HelloResponse h;
  ObjectReader r(v);
  base::Error err;
  // caps_granted can arrive as null, because the writer above writes an empty list that way.
  if ((err = r.integer("protocol_version", h.ProtocolVersion)) || (err = r.str("server_version", h.ServerVersion)) ||
      (err = r.str("server_time", h.ServerTime)) || (err = r.strings("caps_granted", h.CapsGranted)) ||
      (err = r.integer("heartbeat_interval", h.HeartbeatInterval)) || (err = r.integer("max_frame_bytes", h.MaxFrameBytes))) {
    return err;
  }
  return h;
}

}  // namespace pluginbus
