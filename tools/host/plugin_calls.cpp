// Calls into the plug-in and the reading of their answers.
#include "host/plugin_calls.h"

#include "base/time.h"

namespace host {

namespace {

// Calls go out through HostSession, and outcomeOf reduces each answer to one result and one error,
// for waiting and callback calls alike. executeTool and startTool send the same parameters; the
// first blocks until the outcome is there, the second hands it to a callback. An empty `error`
// does not mean that a tool did its work, so callers check `error` first and then toolSucceeded.
CallOutcome outcomeOf(const pluginbus::CallOutcome& answer) {
  CallOutcome out;
  if (answer.value && answer.value->Result) out.result = *answer.value->Result;
  out.error = answer.error;
  if (out.error && (out.error.is(base::ErrorKind::deadlineExceeded) || out.error.is(base::ErrorKind::canceled))) {
    // The kind is carried over so that callers can still test the error with is() after its text
    // has changed.
    out.error = base::Error::make(out.error.text() + " (CANCEL sent)", out.error.kind());
  }
  return out;
}

base::Json toolParams(const std::string& name, const base::Json& args) {
  return base::Json::object({{"name", name}, {"args", args}});
}

}  // namespace

CallOutcome callPlugin(HostSession& session, const base::ContextPtr& ctx, std::string_view method,
                       const base::Json& params, std::chrono::nanoseconds timeout) {
  return outcomeOf(session.call(ctx, method, params, timeout));
}

std::string startTool(HostSession& session, const std::string& name, const base::Json& args,
                      std::function<void(CallOutcome)> onAnswer) {
  // The callback is moved into the closure because the answer may arrive after this function has
  // returned.
  return session.callAsync("tool.execute", toolParams(name, args),
                           [onAnswer = std::move(onAnswer)](pluginbus::CallOutcome answer) {
                             onAnswer(outcomeOf(answer));
                           });
}

CallOutcome executeTool(HostSession& session, const base::ContextPtr& ctx, const std::string& name,
                        const base::Json& args, std::chrono::nanoseconds timeout) {
  return callPlugin(session, ctx, "tool.execute", toolParams(name, args), timeout);
}

// The event is taken by value, so the added time stays out of the caller's payload, which the
// runner prints as it was given.
CallOutcome executeHook(HostSession& session, const base::ContextPtr& ctx, const std::string& id, base::Json event,
                        std::chrono::nanoseconds timeout) {
  if (!event.contains("time")) event["time"] = base::formatRFC3339UTC(base::Time::now());
  return callPlugin(session, ctx, "hook.execute", base::Json::object({{"id", id}, {"event", std::move(event)}}),
                    timeout);
}

bool toolSucceeded(const base::Json& result) {
  if (!result.is_object()) return false;
  auto it = result.find("success");
  // The type check comes before get: a "success" of 1 or "true" counts as failure instead of
  // throwing.
  return it != result.end() && it->is_boolean() && it->get<bool>();
}

std::string toolErrorText(const base::Json& result) {
  if (result.is_object()) {
    auto it = result.find("error");
    // get_ptr gives null for a value that is not a string, so such an "error" gets the fallback
    // text too.
    const auto* text = it != result.end() ? it->get_ptr<const base::Json::string_t*>() : nullptr;
    if (text != nullptr && !text->empty()) return *text;
  }
  return "the tool reported failure without an error text";
}

}  // namespace host
