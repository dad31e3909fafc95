// Checker output is whatever a program printed: every reader of it must
// take any bytes without crashing, hanging or growing without bound. The
// first byte picks the reader; the rest is the output.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devtools/diagnostics/checker_output.h"
#include "devtools/diagnostics/json_reports.h"
#include "devtools/diagnostics/python_compile_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const devtools::workspaceState workspace = [] {
    devtools::workspaceState ws;
    ws.ID = "fuzz";
    ws.Root = "/nonexistent/fuzz-workspace";
    return ws;
  }();
  static const devtools::projectComponent component = [] {
    devtools::projectComponent c;
    c.Root = "/nonexistent/fuzz-workspace/sub";
    return c;
  }();
  static const devtools::goModule module{component.Root, "example.com/fuzz"};
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)devtools::parseGenericDiagnostics(workspace, "fuzz", output, component);
      break;
    case 1:
      (void)devtools::parseGenericDiagnostics(workspace, "go-test", devtools::goTestOutput(output, module), component);
      break;
    case 2:
      (void)devtools::parseGenericDiagnostics(workspace, "python", devtools::pythonCompileOutput(output), component);
      break;
    case 3:
      (void)devtools::parseESLintReport(workspace, output);
      break;
    default:
      (void)devtools::parseRuffReport(workspace, output);
      break;
  }
  return 0;
}
