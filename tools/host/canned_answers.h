// Canned answers to the host services a plug-in calls (storage, models,
// chains, memory …), read from a file, so that people can try a plug-in's
// use of the host without the real one. The file is one JSON object from
// method to answer, or to a list of answers given in turn (the last one
// repeats):
//
//   {"plugin.storage.get": {"result": {"found": true, "entry": {...}}},
//    "secret.get": {"error": {"code": "forbidden", "message": "not granted"}},
//    "llm.stream": {"events": [{"content": "Hel"}, {"content": "lo", "done": true}], "result": {}}}
//
// An answer holds "result" (any value; absent: an empty RESPONSE) or
// "error" (code and message), and optionally "events": params sent first,
// each as an EVENT replying to the request, as streamed chunks travel.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "pluginbus/envelope.h"

namespace host {

struct CannedAnswer {
  std::vector<base::Json> events;
  std::optional<base::Json> result;
  std::optional<pluginbus::EnvelopeErrorPayload> error;
};

class CannedAnswers {
 public:
  // Fails with "--answers <path>: ..." saying what is wrong where.
  static base::Result<std::shared_ptr<CannedAnswers>> fromFile(const std::string& path);
  static base::Result<std::shared_ptr<CannedAnswers>> fromJson(const base::Json& document);

  // The next answer for `method`, or none when the file has none for it.
  std::optional<CannedAnswer> next(const std::string& method);

 private:
  struct Queue {
    std::vector<CannedAnswer> answers;
    size_t taken = 0;
  };
  std::mutex mu_;
  std::map<std::string, Queue> byMethod_;
};

}  // namespace host
