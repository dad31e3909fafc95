// Telling a package manager's JSON report from an error it reports in JSON.
// Some read commands exit non-zero when their report has something in it
// ("npm outdated" when a package is outdated); standard output then holds
// the report, which is the command's answer. With "--json" the managers
// also print their own failures as JSON: npm and pnpm an object whose
// "error" member carries a "code" or "summary", yarn a line whose "type" is
// "error". Such a document is no report.
#pragma once

#include <string_view>

namespace devtools {

// Whether `output` is a JSON report: one JSON object or array, or one JSON
// object per non-empty line (yarn's form), none of them an error the
// manager reports.
bool isJsonReport(std::string_view output);

}  // namespace devtools
