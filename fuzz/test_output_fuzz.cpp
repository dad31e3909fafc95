// Test runners' output is whatever a project's tests printed: every reader
// of it must take any bytes without crashing, hanging or growing without
// bound. The first byte picks the reader and which stream gets the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devtools/tasks/test_output_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr devtools::testOutputReader readers[] = {devtools::readGoTestOutput, devtools::readPytestOutput,
                                                           devtools::readNodeTestOutput, devtools::readJestOutput,
                                                           devtools::readVitestOutput};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool onStderr = (data[0] & 0x80) != 0;
  const devtools::testOutput output{onStderr ? std::string_view() : text, onStderr ? text : std::string_view(),
                                    devtools::testOutputPlace{"/nonexistent/fuzz-workspace",
                                                              "/nonexistent/fuzz-workspace/sub"}};
  const auto report = readers[(data[0] & 0x7f) % 5](output);
  if (report && report->failures.size() > devtools::maxListedFailures) std::abort();
  return 0;
}
