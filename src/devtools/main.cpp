// Entry point of the developer tools application: serves the application
// object over standard input and output until the host closes them.
#include <cstdio>

#include "applicationsdk/application.h"
#include "base/context.h"
#include "devtools/app/application.h"

int main() {
  auto app = devtools::developerToolsApplication::newDeveloperToolsApplication();
  base::Error err = applicationsdk::ServeStdioWithCapabilities(base::background(), app, {});
  if (err) {
    std::fprintf(stderr, "developer tools application: %s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
