// Test runs read for their tests, then cut to what an answer carries.
#include "devtools/tasks/counted_test_run.h"

#include <algorithm>
#include <utility>

#include "devtools/tasks/test_runners.h"

namespace devtools {
namespace {

// Cuts `text` to its newest `maxBytes`; whether anything was cut.
bool fitStream(std::string& text, int64_t maxBytes) {
  boundedBuffer kept(maxBytes);
  kept.Write(text);
  if (!kept.truncated()) return false;
  text = kept.String();
  return true;
}

}  // namespace

void fitOutput(commandResult& result, int64_t maxOutputBytes) {
  if (maxOutputBytes <= 0) maxOutputBytes = defaultMaxOutputBytes;
  const bool outCut = fitStream(result.Stdout, maxOutputBytes);
  const bool errCut = fitStream(result.Stderr, maxOutputBytes);
  if (outCut || errCut || result.Metadata) {
    result.Metadata = base::Json::object(
        {{"output_truncated", true}, {"max_output_bytes", static_cast<double>(maxOutputBytes)}});
  }
}

countedRun runCountingTests(const base::ContextPtr& ctx, jobLog& job, const projectTask& task,
                            const std::string& workspaceRoot, const std::string& executable,
                            const std::vector<std::string>& args, const std::map<std::string, std::string>* env,
                            std::chrono::nanoseconds timeout, int64_t maxOutputBytes) {
  const int64_t readBytes = std::max(testOutputReadBytes, maxOutputBytes);
  countedRun counted{runCommand(ctx, &job, executable, args, task.Dir, env, timeout, readBytes), std::nullopt};
  commandResult& result = counted.run.value;
  if (testOutputReader reader = taskOutputReader(task)) {
    counted.tests = reader(testOutput{result.Stdout, result.Stderr, testOutputPlace{workspaceRoot, task.Dir}});
  }
  fitOutput(result, maxOutputBytes);
  return counted;
}

}  // namespace devtools
