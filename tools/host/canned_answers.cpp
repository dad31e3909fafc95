#include "host/canned_answers.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "base/json_fields.h"

namespace host {
namespace {

base::Result<CannedAnswer> readAnswer(const std::string& where, const base::Json& value) {
  if (!value.is_object()) return base::errorf("{}: an answer must be an object", where);
  for (const auto& [key, _] : value.items()) {
    if (key != "result" && key != "error" && key != "events") {
      return base::errorf("{}: unknown key \"{}\" (use result, error or events)", where, key);
    }
  }
  CannedAnswer answer;
  if (value.contains("result") && value.contains("error")) {
    return base::errorf("{}: an answer holds a result or an error, not both", where);
  }
  if (auto it = value.find("result"); it != value.end()) answer.result = *it;
  if (auto it = value.find("error"); it != value.end()) {
    auto error = pluginbus::errorPayloadFromJson(*it);
    if (!error.ok()) return base::errorf("{}: error: {}", where, error.error().text());
    if (error->Code.empty()) return base::errorf("{}: error: a code is required", where);
    answer.error = std::move(*error);
  }
  if (auto it = value.find("events"); it != value.end()) {
    if (!it->is_array()) return base::errorf("{}: events must be a list", where);
    for (const auto& event : *it) answer.events.push_back(event);
  }
  return answer;
}

}  // namespace

base::Result<std::shared_ptr<CannedAnswers>> CannedAnswers::fromJson(const base::Json& document) {
  if (!document.is_object()) return base::Error::make("the answers must be one JSON object from method to answer");
  auto answers = std::make_shared<CannedAnswers>();
  for (const auto& [method, value] : document.items()) {
    Queue queue;
    if (value.is_array()) {
      if (value.empty()) return base::errorf("{}: the list of answers is empty", method);
      for (size_t i = 0; i < value.size(); i++) {
        auto answer = readAnswer(fmt::format("{}[{}]", method, i), value[i]);
        if (!answer.ok()) return answer.error();
        queue.answers.push_back(std::move(*answer));
      }
    } else {
      auto answer = readAnswer(method, value);
      if (!answer.ok()) return answer.error();
      queue.answers.push_back(std::move(*answer));
    }
    answers->byMethod_.emplace(method, std::move(queue));
  }
  return answers;
}

base::Result<std::shared_ptr<CannedAnswers>> CannedAnswers::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::errorf("--answers {}: cannot be read", path);
  std::ostringstream text;
  text << in.rdbuf();
  auto document = base::parseJson(text.str());
  if (!document.ok()) return base::errorf("--answers {}: {}", path, document.error().text());
  auto answers = fromJson(*document);
  if (!answers.ok()) return base::errorf("--answers {}: {}", path, answers.error().text());
  return answers;
}

std::optional<CannedAnswer> CannedAnswers::next(const std::string& method) {
  std::lock_guard lock(mu_);
  auto it = byMethod_.find(method);
  if (it == byMethod_.end()) return std::nullopt;
  Queue& queue = it->second;
  const size_t at = std::min(queue.taken, queue.answers.size() - 1);
  if (queue.taken < queue.answers.size()) queue.taken++;
  return queue.answers[at];
}

}  // namespace host
